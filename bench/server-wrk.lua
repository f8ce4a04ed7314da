-- wrk script for the desktop-server benchmark: an optional method and body file
-- (wrk ... -s bench/server-wrk.lua -- PUT body.json), JSON headers, and one result line
-- "RESULT <requests> <duration us> <p50 us> <p99 us> <errors>" for bench/server.mjs to read.
-- A PUT alternates between the body and a copy with one node renamed, so that every save is
-- a real change that is written, as the editor's are.
local bodies = nil
local sent = 0

init = function(args)
  if args[1] then wrk.method = args[1] end
  if args[2] then
    local file = assert(io.open(args[2], "rb"))
    local body = file:read("*a")
    file:close()
    local edited = body:gsub('"label":"Field 0"', '"label":"Field 0 (edited)"', 1)
    bodies = { body, edited }
    wrk.headers["Content-Type"] = "application/json"
  end
end

request = function()
  if not bodies then return wrk.format() end
  sent = sent + 1
  return wrk.format(nil, nil, nil, bodies[sent % 2 + 1])
end

done = function(summary, latency, requests)
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status +
    summary.errors.timeout
  io.write(string.format("RESULT %d %d %d %d %d\n", summary.requests, summary.duration, latency:percentile(50),
    latency:percentile(99), errors))
end

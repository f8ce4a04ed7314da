// The engine natively: handing a document version over, answering a connection check and
// analysing the version, on the documents bench/diagram.mjs writes (paths given as
// arguments after the benchmark flags); laying out such a document; the layered layout of
// the graphs bench/layout-graphs.mjs writes (given as --layout-graph=PATH); the growth of
// that layout's time with the size of graphs of one shape (--scaling-graph=PATH, several
// sizes and seeds, fitted to n log n); and the validation of a document
// (--validate-document=PATH, e.g. the cycles of bench/cycles-document.mjs).

#include "model/document.hpp"
#include "rpc/engine.hpp"
#include "support/json.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void registerFor(const std::string& path) {
  const auto text = std::make_shared<std::string>(readFile(path));
  const auto size = pelorant::Document::parse(*text).nodes().size();
  const std::string args = "{\"document\":" + *text + "}";
  const std::string suffix = "/" + std::to_string(size) + "nodes";
  const std::string check = R"({"connection":{"source":"n10","target":"n)" + std::to_string(size - 10) +
                            R"("},"mode":"strict"})";

  benchmark::RegisterBenchmark(("setDocument" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("setDocument", args));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * args.size()));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("canConnect" + suffix).c_str(), [args, check](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("canConnect", check));
  })->Unit(benchmark::kMicrosecond);

  benchmark::RegisterBenchmark(("normaliseDocument" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("normaliseDocument", args));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("layoutDocument" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("layoutDocument", "{}"));
  })->Unit(benchmark::kMillisecond);
}

// A graph of {nodes: [{id, width, height}], edges}, laid out with the diagram's options.
void registerLayout(const std::string& path) {
  std::string args = readFile(path);
  const auto close = args.rfind('}');
  args = args.substr(0, close) + R"(,"nodeSeparation":80,"rankSeparation":120,"marginX":40,"marginY":40})";
  const std::string name = "layeredLayout/" + path.substr(path.find_last_of('/') + 1);
  benchmark::RegisterBenchmark(name.c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("layeredLayout", args));
  })->Unit(benchmark::kMillisecond);
}

// Layered layouts of graphs of one shape at several sizes (several seeds each), as one
// family whose time Google Benchmark fits to n log n: the coefficient and how far the
// runs lie from it (RMS) are printed after the runs.
void registerScaling(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  auto args = std::make_shared<std::map<std::pair<std::int64_t, std::int64_t>, std::string>>();
  auto family = benchmark::RegisterBenchmark("layeredLayout/scaling", [args](benchmark::State& state) {
    const std::string& text = args->at({state.range(0), state.range(1)});
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("layeredLayout", text));
    state.SetComplexityN(state.range(0));
  });
  std::map<std::int64_t, std::int64_t> seeds;  // per node count, the seeds so far
  for (const auto& path : paths) {
    std::string text = readFile(path);
    pelorant::JsonTree graph;
    pelorant::parseJson(graph, text, path);
    const auto n = static_cast<std::int64_t>(graph["nodes"].Size());
    const std::int64_t seed = seeds[n]++;
    text = text.substr(0, text.rfind('}')) + R"(,"nodeSeparation":80,"rankSeparation":120,"marginX":40,"marginY":40})";
    args->emplace(std::pair{n, seed}, std::move(text));
    family->Args({n, seed});
  }
  family->ArgNames({"nodes", "seed"})->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity(benchmark::oNLogN);
}

// Validation in strict mode of a document given with the call, as the validate command
// and the local server ask for it.
void registerValidation(const std::string& path) {
  const std::string args = R"({"mode":"strict","document":)" + readFile(path) + "}";
  const std::string name = "validate/" + path.substr(path.find_last_of('/') + 1);
  benchmark::RegisterBenchmark(name.c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("validate", args));
  })->Unit(benchmark::kMillisecond);
}

// What the editor pays per change for the analysis panel, the rings and the sidebar count:
// one analyse call on the held document (strict mode, the heavier), alone and after
// handing the version over; next to writing the held document out, the native floor of
// touching the data once.
void registerAnalysisFor(const std::string& path) {
  const auto text = readFile(path);
  const auto size = pelorant::Document::parse(text).nodes().size();
  const std::string args = "{\"document\":" + text + "}";
  const std::string suffix = "/" + std::to_string(size) + "nodes";
  const std::string strict = R"({"mode":"strict"})";

  benchmark::RegisterBenchmark(("getDocument (floor)" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("getDocument", ""));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("analyse" + suffix).c_str(), [args, strict](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    for (auto _ : state) benchmark::DoNotOptimize(engine.callText("analyse", strict));
  })->Unit(benchmark::kMillisecond);

  // One node relabelled through a patch, then the analysis as the editor asks for it: the
  // changes since the one it holds.
  pelorant::JsonTree parsed;
  pelorant::parseJson(parsed, text, path);
  pelorant::Json node(parsed["nodes"][static_cast<rapidjson::SizeType>(size / 2)], parsed.GetAllocator());
  const std::string label(pelorant::stringOr(node["data"], "label", {}));
  benchmark::RegisterBenchmark(("applyPatch+analyseChanges" + suffix).c_str(), [args, node = pelorant::writeJson(node), label](
                                                                              benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    std::uint64_t since = 0;
    int edit = 0;
    for (auto _ : state) {
      pelorant::JsonTree patch;
      pelorant::parseJson(patch, R"({"patch":{"upsertNodes":[)" + node + "]}}", "patch");
      pelorant::setMember(patch["patch"]["upsertNodes"][0]["data"], "label",
                          pelorant::jsonString(label + " " + std::to_string(++edit), patch.GetAllocator()),
                          patch.GetAllocator());
      engine.callText("applyPatch", pelorant::writeJson(patch));
      const std::string answer =
          engine.callText("analyseChanges", R"({"mode":"strict","since":)" + std::to_string(since) + "}");
      since = std::stoull(answer.substr(answer.find(':', answer.find("revision")) + 1));
      benchmark::DoNotOptimize(answer);
    }
  })->Unit(benchmark::kMillisecond);

  // An agent's create as the live preview hands it on: a new unconnected node with a fresh
  // id appended through a patch, then the analysis as the editor asks for it. The document
  // grows by one node per round, so the rounds are few.
  benchmark::RegisterBenchmark(("createNode+analyseChanges" + suffix).c_str(), [args](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    engine.callText("setDocument", args);
    std::uint64_t since = 0;
    int created = 0;
    for (auto _ : state) {
      const std::string id = "created-" + std::to_string(++created);
      engine.callText("applyPatch", R"({"patch":{"upsertNodes":[{"id":")" + id +
                                        R"(","type":"datapoint","position":{"x":0,"y":0},"data":{"label":")" + id +
                                        R"("}}]}})");
      const std::string answer =
          engine.callText("analyseChanges", R"({"mode":"strict","since":)" + std::to_string(since) + "}");
      since = std::stoull(answer.substr(answer.find(':', answer.find("revision")) + 1));
      benchmark::DoNotOptimize(answer);
    }
  })->Unit(benchmark::kMillisecond)->Iterations(200);

  benchmark::RegisterBenchmark(("setDocument+analyse" + suffix).c_str(), [args, strict](benchmark::State& state) {
    pelorant::Engine engine([] { return std::string("id"); }, [] { return std::string("now"); });
    for (auto _ : state) {
      engine.callText("setDocument", args);
      benchmark::DoNotOptimize(engine.callText("analyse", strict));
    }
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string layoutFlag = "--layout-graph=", scalingFlag = "--scaling-graph=",
                    validateFlag = "--validate-document=";
  std::vector<std::string> scaling;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with(layoutFlag)) {
      registerLayout(arg.substr(layoutFlag.size()));
    } else if (arg.starts_with(scalingFlag)) {
      scaling.push_back(arg.substr(scalingFlag.size()));
    } else if (arg.starts_with(validateFlag)) {
      registerValidation(arg.substr(validateFlag.size()));
    } else {
      registerFor(arg);
      registerAnalysisFor(arg);
    }
  }
  registerScaling(scaling);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

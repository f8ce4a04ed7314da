/*
 * Holds the command table and the functions its rows point to. A function takes the input text and
 * flags already gathered in an Invocation, builds an arguments object, and hands it to the engine
 * by method name. Most commands on a stored document call normaliseDocument first and feed its
 * answer to the real method, so one command may be several engine calls. What a function returns
 * must be JSON text, because main parses it again before printing. Failures are thrown as
 * EngineError, whose code decides the exit status in main.
 */
#include "commands.hpp"

#include "support/errors.hpp"

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace pelorant::cli {

// Reads raw characters, so whitespace and line ends arrive unchanged. An empty file gives an empty
// string rather than an error; only a file that cannot be opened throws.
std::string readAll(const std::string& path) {
  if (path == "-") return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EngineError(errc::kBadArguments, "cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The key is stored by pointer and not copied, so it must outlive the returned tree; the callers
// here pass string literals.
std::shared_ptr<JsonTree> argumentsWith(const char* key, std::string_view text) {
  auto args = std::make_shared<JsonTree>();
  args->SetObject();
  // Because both trees use one arena, AddMember below can move the parsed value across without a
  // deep copy, and its memory lives as long as the returned arguments. With an arena of its own,
  // the member would point into memory freed when input goes out of scope.
  JsonTree input(&args->GetAllocator());  // shares the arguments' arena
  parseJson(input, text, "the input");
  args->AddMember(rapidjson::StringRef(key), static_cast<Json&>(input), args->GetAllocator());
  return args;
}

namespace {

std::string normalise(Engine& engine, Invocation& in) {
  return engine.call("normaliseDocument", argumentsWith("document", in.input));
}

// Judged as the editor judges it: after the load-time normalisation (legacy screens and
// placements become screens and regions).
std::string validate(Engine& engine, Invocation& in) {
  // The inner call's answer is the normalised document itself, so it can be wrapped again under
  // the same key. The method called at the end is analyse, which gives more than the validation
  // alone.
  auto args = argumentsWith("document", engine.call("normaliseDocument", argumentsWith("document", in.input)));
  // Without --mode the member is left out altogether, so no default is chosen here.
  if (const auto mode = in.flags.find("mode"); mode != in.flags.end()) {
    args->AddMember("mode", jsonString(mode->second, args->GetAllocator()), args->GetAllocator());
  }
  return engine.call("analyse", std::move(args));
}

// A specification file read as the editor reads it, its format taken from its name.
std::string importSpec(Engine& engine, Invocation& in) {
  auto args = std::make_shared<JsonTree>();
  auto& a = args->GetAllocator();
  args->SetObject();
  // The name goes along because the format is taken from it. This is why the command's row sets
  // needsFile: standard input would only give the name "-".
  args->AddMember("fileName", jsonString(in.inputPath, a), a).AddMember("text", jsonString(in.input, a), a);
  return engine.call("importSpec", std::move(args));
}

// The specification file of a stored document (normalised first, as the editor loads it).
// The answer is the file itself.
std::string exportSpec(Engine& engine, Invocation& in) {
  auto args = argumentsWith("document", engine.call("normaliseDocument", argumentsWith("document", in.input)));
  auto& a = args->GetAllocator();
  // Pairs each flag with the argument name the engine expects: --name Plant becomes
  // "projectName":"Plant", while --mode keeps its name. Flags that were not given add nothing.
  for (const auto& [flag, key] : {std::pair{"name", "projectName"}, {"mode", "mode"}}) {
    if (const auto value = in.flags.find(flag); value != in.flags.end()) {
      args->AddMember(rapidjson::StringRef(key), jsonString(value->second, a), a);
    }
  }
  JsonTree answer;
  parseJson(answer, engine.call("exportSpec", std::move(args)), "the answer");
  // The view points into answer, which is destroyed on return, so the text is copied into a string
  // of its own. The file's text must itself be JSON, since main parses it before printing.
  return std::string(view(answer["text"]));
}

// The screen file of one screen of a stored document (normalised first). The answer is the file.
std::string exportScreen(Engine& engine, Invocation& in) {
  const auto screen = in.flags.find("screen");
  // The option parser in main rejects unknown flags but does not know which are required, so that
  // is checked here, before any work on the document.
  if (screen == in.flags.end()) throw EngineError(errc::kBadArguments, "which screen? name it with --screen ID");
  auto args = argumentsWith("document", engine.call("normaliseDocument", argumentsWith("document", in.input)));
  auto& a = args->GetAllocator();
  args->AddMember("screenId", jsonString(screen->second, a), a);
  if (const auto name = in.flags.find("name"); name != in.flags.end()) {
    args->AddMember("projectName", jsonString(name->second, a), a);
  }
  JsonTree answer;
  parseJson(answer, engine.call("exportScreen", std::move(args)), "the answer");
  return std::string(view(answer["text"]));
}

// A screen file read as the editor reads it into the document of --document (an empty one
// when not given), its format taken from its name.
std::string importScreen(Engine& engine, Invocation& in) {
  const auto into = in.flags.find("document");
  // The fallback document is passed on as it stands; a given one is normalised first. Since the
  // screen file must be named, standard input is still free, and --document - reads the document
  // from there.
  auto args = argumentsWith("document", into == in.flags.end() ? std::string(R"({"nodes":[],"edges":[]})")
                                                               : engine.call("normaliseDocument",
                                                                             argumentsWith("document", readAll(into->second))));
  auto& a = args->GetAllocator();
  args->AddMember("fileName", jsonString(in.inputPath, a), a).AddMember("text", jsonString(in.input, a), a);
  return engine.call("importScreen", std::move(args));
}

// The row for this command asks for one positional word, and main refuses the call without it, so
// at(0) finds the method name. The arguments are passed on as parsed, whatever their JSON type.
std::string callMethod(Engine& engine, Invocation& in) {
  auto args = std::make_shared<JsonTree>();
  parseJson(*args, in.input, "the input");
  return engine.call(in.words.at(0), std::move(args));
}

std::string layout(Engine& engine, Invocation& in) {
  auto request = std::make_shared<JsonTree>();
  parseJson(*request, in.input, "the input");
  // Parsing accepts any JSON value, so an input such as [1] gets this far; it is refused here with
  // a message naming the type found.
  if (!request->IsObject()) {
    throw EngineError(errc::kBadArguments,
                      "the layout request must be an object, not " + std::string(describeType(*request)));
  }
  return engine.call("computeLayout", std::move(request));
}

// A file named by a flag, whole.
std::string readNamed(const std::string& path, const char* flag) {
  // Unlike readAll, "-" has no special meaning here, as standard input may already hold the
  // document. The error names the flag, so that this file can be told from the main input.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EngineError(errc::kBadArguments, "cannot read " + path + " (given as --" + flag + ")");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The system prompt the canvas builder would send for a stored document (normalised as the
// editor loads it) and, with --files, a JSON list of {path, content}, as a JSON string.
std::string builderPrompt(Engine& engine, Invocation& in) {
  auto args = argumentsWith("document", engine.call("normaliseDocument", argumentsWith("document", in.input)));
  if (const auto files = in.flags.find("files"); files != in.flags.end()) {
    // Parsed into the arguments' arena for the same reason as in argumentsWith: the value is then
    // moved into args and must live as long as they do.
    JsonTree list(&args->GetAllocator());
    parseJson(list, readNamed(files->second, "files"), files->second);
    args->AddMember("files", static_cast<Json&>(list), args->GetAllocator());
  }
  return engine.call("builderPrompt", std::move(args));
}

// A model's reply (the text file named by --reply) carried out on a stored document: the
// prose, the problems, one result per action, what the turn left wrong, and the document after.
std::string applyReply(Engine& engine, Invocation& in) {
  const auto replyPath = in.flags.find("reply");
  if (replyPath == in.flags.end()) throw EngineError(errc::kBadArguments, "--reply REPLY (the model's reply as a text file) is required");
  // Kept as text because it is used twice: once for the reply, and again below as the base the
  // resulting patch is applied to. Both must start from the same normalised document.
  const std::string document = engine.call("normaliseDocument", argumentsWith("document", in.input));
  auto args = argumentsWith("document", document);
  auto& a = args->GetAllocator();
  args->AddMember("reply", jsonString(readNamed(replyPath->second, "reply"), a), a);
  if (const auto mode = in.flags.find("mode"); mode != in.flags.end()) {
    args->AddMember("mode", jsonString(mode->second, a), a);
  }
  JsonTree answer;
  parseJson(answer, engine.call("applyReply", std::move(args)), "the answer");
  // The engine must hold the document before applyPatch can change it, and getDocument then reads
  // the result. The order of these three calls matters, and they leave the engine holding the
  // changed document.
  engine.call("setDocument", argumentsWith("document", document));
  auto patch = argumentsWith("patch", writeJson(answer["patch"]));
  engine.call("applyPatch", std::move(patch));
  JsonTree after(&answer.GetAllocator());
  parseJson(after, engine.call("getDocument", ""), "the document");
  // The patch has served its purpose and gives way to the whole document after it. This must come
  // after the patch was written out above. The new member is parsed in answer's arena, so it can
  // be moved in.
  answer.RemoveMember("patch");
  answer.AddMember("document", static_cast<Json&>(after), answer.GetAllocator());
  return writeJson(answer);
}

// Needs neither input nor an engine instance, as the method table is static; the parameters are
// there to fit the signature of Command::run.
std::string listMethods(Engine&, Invocation&) {
  JsonTree out;
  out.SetArray();
  auto& a = out.GetAllocator();
  for (const auto& m : Engine::methods()) {
    Json entry(rapidjson::kObjectType);
    entry.AddMember("name", jsonString(m.name, a), a).AddMember("summary", jsonString(m.summary, a), a);
    out.PushBack(entry, a);
  }
  return writeJson(out);
}

// Fields follow the order of Command: name, synopsis, summary, flags, positional words,
// readsInput, run, and needsFile where it is true. main takes its option checks, word counts,
// usage messages and help from these rows, so a new command needs a function and a row. A flag
// missing from its row is refused before the function runs.
const std::array kCommands{
    Command{"normalise", "normalise [FILE]", "a stored diagram document -> the normalised document", {}, 0, true,
            normalise},
    Command{"validate", "validate [--mode M] [FILE]",
            "a diagram document -> validation, structure analysis, fix prompt (M: strict or design, default design)",
            {"mode"}, 0, true, validate},
    Command{"import-spec", "import-spec FILE",
            "a specification file (.json, .yaml or .yml) -> the new document, project name, statistics, warnings",
            {}, 0, true, importSpec, true},
    Command{"export-spec", "export-spec [--name NAME] [--mode M] [FILE]",
            "a diagram document -> its specification file (M: strict or design adds the validation summary)",
            {"name", "mode"}, 0, true, exportSpec},
    Command{"import-screen", "import-screen [--document DOC] FILE",
            "a screen file (.json, .yaml or .yml) -> the new screen, warnings and message, checked against the "
            "diagram document DOC",
            {"document"}, 0, true, importScreen, true},
    Command{"export-screen", "export-screen --screen ID [--name NAME] [FILE]",
            "a diagram document -> the screen file of its screen ID", {"screen", "name"}, 0, true, exportScreen},
    Command{"call", "call METHOD [FILE]", "an arguments object -> the result of any engine method", {}, 1, true,
            callMethod},
    Command{"layout", "layout [FILE]",
            "a layout request {nodes, edges, direction, pinned, strategy} -> {positions}", {}, 0, true, layout},
    Command{"builder-prompt", "builder-prompt [--files FILES] [FILE]",
            "a diagram document (and a JSON list of {path, content}) -> the canvas builder's system prompt",
            {"files"}, 0, true, builderPrompt},
    Command{"apply-reply", "apply-reply --reply REPLY [--mode M] [FILE]",
            "a diagram document and a model reply (text file) -> {text, problems, results, check, document}",
            {"reply", "mode"}, 0, true, applyReply},
    Command{"methods", "methods", "the engine's methods, with what each takes", {}, 0, false, listMethods},
};

}  // namespace

// The span refers to the static table, so pointers to its rows stay valid while main runs.
std::span<const Command> commands() { return kCommands; }

}  // namespace pelorant::cli

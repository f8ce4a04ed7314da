/*
 * Writes one screen with its regions as a file of its own, and reads such a file back as a new
 * screen. Export goes through screenFile, which shares regionEntry with the diagram file but names
 * elements in its own way. Import runs from importScreenFile through the check for the format, the
 * YAML warnings and convertScreenFile. The checks decide what is refused, while the conversion
 * fills gaps with defaults, and the warnings announce those defaults beforehand, so the two have
 * to change together.
 */
#include "specfile/screen.hpp"

#include "specfile/export.hpp"
#include "support/errors.hpp"

#include <algorithm>
#include <cmath>

namespace pelorant {

namespace {

// The warning about a missing name in yamlScreenWarnings spells this text out, so change both
// together.
constexpr std::string_view kImportedScreen = "Imported Screen";

bool isList(const Json* value) { return value != nullptr && value->IsArray(); }
bool isObject(const Json* value) { return value != nullptr && value->IsObject(); }

// A finite number at `key` of an object, if there is one.
std::optional<double> finiteAt(const Json* object, const char* key) {
  // A null pointer or a value that is not an object is accepted, so callers can pass what member
  // returned without a test. Infinity and NaN count as no number.
  if (!isObject(object)) return std::nullopt;
  const auto value = numberAt(*object, key);
  return value && std::isfinite(*value) ? value : std::nullopt;
}

// The first finite number of `keys` in `metadata`.
std::optional<double> firstNumber(const Json* metadata, std::initializer_list<const char*> keys) {
  // The order of `keys` is their priority: a later key is read only when the earlier ones hold no
  // finite number.
  for (const char* key : keys) {
    if (const auto value = finiteAt(metadata, key)) return value;
  }
  return std::nullopt;
}

// The first non-empty text of `keys` in `metadata`.
std::optional<std::string> firstText(const Json* metadata, std::initializer_list<const char*> keys) {
  if (!isObject(metadata)) return std::nullopt;
  for (const char* key : keys) {
    // Numbers and booleans count as text here, so a file name of 7 is read as "7"; an empty text
    // moves on to the next key.
    if (const auto value = scalarText(member(*metadata, key)); value && !value->empty()) return value;
  }
  return std::nullopt;
}

// Every character other than ASCII letters, digits, "_" and "-" becomes "-" (one per UTF-16
// unit, as the file names people know from the web version are made).
std::string sanitised(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) || c == '_' || c == '-') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The first byte of a UTF-8 sequence tells its length, so a whole character is replaced at
    // once: "Café 1" becomes "Caf--1", one dash for the é and one for the space. Four-byte
    // characters take two UTF-16 units and so give two dashes.
    std::size_t length = 1;
    if (c >= 0xF0) length = 4;
    else if (c >= 0xE0) length = 3;
    else if (c >= 0xC0) length = 2;
    out += length == 4 ? "--" : "-";
    // The step is capped at what is left, so a sequence cut off at the end of the text cannot
    // carry `i` past it.
    i += std::min(length, text.size() - i);
  }
  return out;
}

// The element ids a region of a file lists: its `elementIds`, else the `nodeId`s of its
// `elements`; empty ones dropped.
std::vector<std::string> elementIdsOf(const Json& region) {
  std::vector<std::string> ids;
  const Json* list = member(region, "elementIds");
  // An `elementIds` list settles the matter even when it is empty; `elements` is then not looked
  // at.
  if (isList(list)) {
    for (const auto& id : list->GetArray()) {
      if (auto text = idOf(&id)) ids.push_back(std::move(*text));
    }
    return ids;
  }
  // This is the shape regionEntry writes, so an exported region gets its ids back: [{nodeId: "a",
  // nodeLabel: "A"}] gives "a". The labels and types beside the ids are ignored.
  if (const Json* elements = member(region, "elements"); isList(elements)) {
    for (const auto& element : elements->GetArray()) {
      if (!element.IsObject()) continue;
      if (auto id = idOf(member(element, "nodeId"))) ids.push_back(std::move(*id));
    }
  }
  return ids;
}

// Only real text counts, unlike idOf: a `componentNodeId` of 7 is treated as none.
std::optional<std::string> stringComponent(const Json& region) {
  const Json* value = member(region, "componentNodeId");
  if (value == nullptr || !value->IsString() || value->GetStringLength() == 0) return std::nullopt;
  return std::string(view(*value));
}

// Nothing here means the placement is skipped: convertScreenFile makes no region from it and
// yamlScreenWarnings counts it as without a source.
std::optional<std::string> placementSource(const Json& placement) {
  if (!placement.IsObject()) return std::nullopt;
  const Json* value = member(placement, "sourceNodeId");
  if (value == nullptr || !value->IsString() || value->GetStringLength() == 0) return std::nullopt;
  return std::string(view(*value));
}

// Two results: the position is returned and the extent replaces whatever `size` held.
Json box(double x, double y, double width, double height, JsonAllocator& a, Json& size) {
  Json position(rapidjson::kObjectType);
  position.AddMember("x", jsNumber(x), a).AddMember("y", jsNumber(y), a);
  size = Json(rapidjson::kObjectType);
  size.AddMember("width", jsNumber(width), a).AddMember("height", jsNumber(height), a);
  return position;
}

Json convertRegion(const Json& r, const IdFactory& newId, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  // An id in the file is kept, as text even if written as a number; newId is called only when
  // there is none.
  const auto id = idOf(member(r, "id"));
  out.AddMember("id", jsonString(id ? *id : newId(), a), a);
  // An absent label leaves the key out, while an empty one is kept as empty.
  if (const auto label = scalarText(member(r, "label"))) out.AddMember("label", jsonString(*label, a), a);
  const Json* position = member(r, "position");
  const Json* extent = member(r, "size");
  Json size;
  // Each number falls back by itself: a size of {width: 20} gives 20 by 5, and a region with
  // neither position nor size sits at 0, 0 with 8 by 5.
  Json at = box(finiteAt(position, "x").value_or(0), finiteAt(position, "y").value_or(0),
                finiteAt(extent, "width").value_or(8), finiteAt(extent, "height").value_or(5), a, size);
  out.AddMember("position", at, a).AddMember("size", size, a);
  Json ids(rapidjson::kArrayType);
  for (const auto& element : elementIdsOf(r)) ids.PushBack(jsonString(element, a), a);
  out.AddMember("elementIds", ids, a);
  if (const auto component = stringComponent(r)) out.AddMember("componentNodeId", jsonString(*component, a), a);
  return out;
}

Json convertPlacement(const Json& p, const std::string& source, const IdFactory& newId, JsonAllocator& a) {
  const Json* position = member(p, "position");
  const double x = finiteAt(position, "x").value_or(50);
  const double y = finiteAt(position, "y").value_or(50);
  Json out(rapidjson::kObjectType);
  // The region always gets a new id; one on the placement is not carried over.
  out.AddMember("id", jsonString(newId(), a), a);
  Json size;
  // The placement's point becomes the middle of an 8 by 5 box, hence half of each is taken off:
  // 50, 50 gives the corner 46, 47.5. Near the left or top edge the corner stops at 0, so x = 2
  // gives 0 rather than -2.
  Json at = box(std::max(0.0, x - 4), std::max(0.0, y - 2.5), 8, 5, a, size);
  out.AddMember("position", at, a).AddMember("size", size, a);
  Json ids(rapidjson::kArrayType);
  ids.PushBack(jsonString(source, a), a);
  out.AddMember("elementIds", ids, a);
  return out;
}

ImportedScreen convertScreenFile(const Json& root, const IdFactory& newId) {
  ImportedScreen out;
  out.screen = std::make_unique<JsonTree>();
  // The screen's values are allocated from this tree's own allocator, and the tree sits behind a
  // pointer, so returning `out` moves the pointer and leaves the values where they are.
  JsonTree& screen = *out.screen;
  JsonAllocator& a = screen.GetAllocator();
  const Json* metadata = member(root, "metadata");

  const Json* name = isObject(metadata) ? member(*metadata, "name") : nullptr;
  // A name has to be text: a number falls back to the default, though the file name below may be
  // one.
  out.name = name != nullptr && name->IsString() && name->GetStringLength() > 0 ? std::string(view(*name))
                                                                                 : std::string(kImportedScreen);
  // The fallback is built from the name, so the name has to be settled first; without either the
  // result is "Imported Screen.png".
  out.imageFilename = firstText(metadata, {"imageFilename", "screenshotFilename"}).value_or(out.name + ".png");
  // Width and height fall back separately: a file with only a width of 800 gives 800 by 1080.
  const double width = firstNumber(metadata, {"imageWidth", "screenshotWidth"}).value_or(1920);
  const double height = firstNumber(metadata, {"imageHeight", "screenshotHeight"}).value_or(1080);

  screen.SetObject();
  screen.AddMember("id", jsonString(newId(), a), a)
      .AddMember("name", jsonString(out.name, a), a)
      .AddMember("imageUrl", "", a)
      .AddMember("imageWidth", jsNumber(width), a)
      .AddMember("imageHeight", jsNumber(height), a)
      .AddMember("imageFilename", jsonString(out.imageFilename, a), a);
  Json regions(rapidjson::kArrayType);
  // A `regions` list, even an empty one, wins over `placements`. Entries that are not objects are
  // dropped without a count.
  if (const Json* list = member(root, "regions"); isList(list)) {
    for (const auto& r : list->GetArray()) {
      if (r.IsObject()) regions.PushBack(convertRegion(r, newId, a), a);
    }
  } else if (const Json* placements = member(root, "placements"); isList(placements)) {
    for (const auto& p : placements->GetArray()) {
      if (const auto source = placementSource(p)) regions.PushBack(convertPlacement(p, *source, newId, a), a);
    }
  }
  // The size has to be read before AddMember, which moves the list out and leaves `regions` null.
  out.regionCount = regions.Size();
  screen.AddMember("regions", regions, a);
  return out;
}

std::string counted(std::size_t count, const std::string& rest) { return std::to_string(count) + rest; }

}  // namespace

Json screenFile(const DocumentIndex& index, const ScreenRef& screen, std::string_view projectName,
                std::string_view exportedAt, JsonAllocator& a) {
  // Differs from diagramElementNamer: only the four kinds below are listed by their label, which
  // may be empty, and a node of another kind appears as "Unknown" beside its own type.
  const ElementNamer name = [&index](std::string_view id) -> ElementName {
    const auto node = index.node(id);
    if (!node) return {"Missing element", "unknown"};
    const std::string_view type = node->type().empty() ? "unknown" : node->type();
    const auto kind = node->kind();
    const bool named = kind == NodeKind::Datapoint || kind == NodeKind::Component || kind == NodeKind::Transform ||
                       kind == NodeKind::Table;
    return {named ? node->label() : "Unknown", type};
  };
  const Json& json = screen.json();
  Json metadata(rapidjson::kObjectType);
  metadata.AddMember("name", jsonString(screen.name(), a), a);
  const auto file = scalarText(member(json, "imageFilename"));
  // Without a stored file name one is made from the screen's name: "Home Page" gives
  // "Home-Page.png".
  metadata.AddMember("imageFilename",
                     jsonString(file && !file->empty() ? *file : sanitised(screen.name()) + ".png", a), a);
  for (const char* key : {"imageWidth", "imageHeight"}) {
    // Both keys are always written; a dimension that is no finite number becomes null.
    const auto value = finiteAt(&json, key);
    metadata.AddMember(rapidjson::StringRef(key), value ? jsNumber(*value) : Json(), a);
  }
  metadata.AddMember("regionCount", Json(static_cast<std::uint64_t>(screen.regionCount())), a)
      .AddMember("elementCount", Json(static_cast<std::uint64_t>(screen.elementCount())), a)
      .AddMember("exportedAt", jsonString(exportedAt, a), a)
      .AddMember("projectName", jsonString(projectName, a), a);
  Json regions(rapidjson::kArrayType);
  for (const RegionRef region : Records<RegionRef>(screen.regions())) regions.PushBack(regionEntry(region, name, a), a);
  Json out(rapidjson::kObjectType);
  out.AddMember("version", jsonString(kScreenFileVersion, a), a)
      .AddMember("kind", "screen", a)
      .AddMember("metadata", metadata, a)
      .AddMember("regions", regions, a);
  return out;
}

// "Home Page" gives "screen-home-page.json". Names that differ only in case or in replaced
// characters give the same file name.
std::string screenFileName(std::string_view screenName) {
  std::string name = sanitised(screenName);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return "screen-" + name + ".json";
}

// Stricter than the YAML check: `placements` cannot stand in for `regions`, and "screen" is the
// only kind taken. The test for an object comes first because the lookups after it need one.
std::optional<std::string> jsonScreenProblem(const Json& root) {
  if (!root.IsObject()) return "Invalid JSON: not an object";
  const Json* kind = member(root, "kind");
  if (kind == nullptr || !kind->IsString() || view(*kind) != "screen") {
    return "Invalid screen spec: kind must be \"screen\"";
  }
  if (!isObject(member(root, "metadata"))) return "Missing or invalid metadata object";
  if (!isList(member(root, "regions"))) return "Missing or invalid regions array";
  return std::nullopt;
}

std::vector<std::string> yamlScreenErrors(const Json& root) {
  // Returned alone, since none of the fields below can be looked up in a value that is not an
  // object.
  if (!root.IsObject()) return {"Not a valid YAML object"};
  std::vector<std::string> errors;
  const Json* kind = member(root, "kind");
  if (kind == nullptr || kind->IsNull()) {
    errors.emplace_back("Missing \"kind\" field — this may be a main spec YAML, not a screen export");
  } else {
    const auto text = scalarText(kind);
    // A list or object has no scalar text; the empty optional differs from both names, so it lands
    // in the error and is shown as JSON.
    if (text != "screen" && text != "sub-canvas") {
      errors.push_back("Expected kind \"screen\", got \"" + (text ? *text : writeJson(*kind)) + "\"");
    }
  }
  if (!truthy(member(root, "version"))) errors.emplace_back("Missing \"version\" field");
  if (!isObject(member(root, "metadata"))) errors.emplace_back("Missing \"metadata\" object");
  if (!isList(member(root, "regions")) && !isList(member(root, "placements"))) {
    errors.emplace_back("Missing both \"regions\" and \"placements\" arrays — need at least one");
  }
  return errors;
}

std::vector<std::string> yamlScreenWarnings(const Json& root, const std::unordered_set<std::string>& nodeIds) {
  std::vector<std::string> warnings;
  const Json* metadata = member(root, "metadata");
  const Json* name = isObject(metadata) ? member(*metadata, "name") : nullptr;
  if (name == nullptr || !name->IsString()) {
    warnings.emplace_back("Missing metadata.name — will default to \"Imported Screen\"");
  }
  // One warning covers both dimensions, whichever of them is lacking. The key pairs match those
  // convertScreenFile reads.
  if (!firstNumber(metadata, {"imageWidth", "screenshotWidth"}) ||
      !firstNumber(metadata, {"imageHeight", "screenshotHeight"})) {
    warnings.emplace_back("Missing image dimensions — will default to 1920x1080");
  }
  if (const Json* regions = member(root, "regions"); isList(regions)) {
    std::size_t missingElements = 0, lostComponents = 0;
    for (const auto& region : regions->GetArray()) {
      if (!region.IsObject()) continue;
      // References are counted, not distinct ids: the same unknown id in two regions counts twice.
      for (const auto& id : elementIdsOf(region)) missingElements += nodeIds.contains(id) ? 0 : 1;
      if (const auto component = stringComponent(region); component && !nodeIds.contains(*component)) ++lostComponents;
    }
    if (missingElements > 0) {
      warnings.push_back(counted(missingElements,
                                 " element(s) reference nodes not in current project — they will show as \"Missing\" chips"));
    }
    if (lostComponents > 0) {
      warnings.push_back(counted(
          lostComponents, " region(s) reference promoted component nodes not in current project — promotion link will be lost"));
    }
  } else if (const Json* placements = member(root, "placements"); isList(placements)) {
    // Reached only without a `regions` list, the same preference convertScreenFile has, so the
    // warnings speak of the entries that are really converted.
    std::size_t withoutSource = 0, missing = 0;
    for (const auto& placement : placements->GetArray()) {
      const auto source = placementSource(placement);
      if (!source) {
        ++withoutSource;
      } else if (!nodeIds.contains(*source)) {
        ++missing;
      }
    }
    if (withoutSource > 0) warnings.push_back(counted(withoutSource, " placement(s) without sourceNodeId — will be skipped"));
    if (missing > 0) {
      warnings.push_back(counted(missing,
                                 " placement(s) reference nodes not in current project — they will show as \"Missing\" chips"));
    }
  }
  return warnings;
}

ImportedScreen importScreenFile(std::string_view text, FileFormat format,
                                const std::unordered_set<std::string>& nodeIds, const IdFactory& newId) {
  JsonTree root;
  readCheckedFile(root, text, format,
                  {"Invalid screen JSON: ", "Cannot import screen:", jsonScreenProblem, yamlScreenErrors});
  std::vector<std::string> warnings;
  // The warnings read `root` as the file gave it, after the checks have passed; for JSON the list
  // stays empty.
  if (format == FileFormat::YamlText) warnings = yamlScreenWarnings(root, nodeIds);
  ImportedScreen imported = convertScreenFile(root, newId);
  imported.warnings = std::move(warnings);
  imported.format = format;
  return imported;
}

std::string screenImportSummary(const ImportedScreen& imported) {
  std::string text = "Imported screen from " + std::string(fileFormatLabel(imported.format)) + ": \"" + imported.name +
                     "\" with " + std::to_string(imported.regionCount) + " region(s).\nImage not attached — use \"Attach "
                     "Image\" to add \"" + imported.imageFilename + "\".";
  // All warnings are listed here, where importSummary stops at ten.
  if (imported.format == FileFormat::YamlText && !imported.warnings.empty()) {
    text += "\n\nWarnings:";
    for (const auto& warning : imported.warnings) text += "\n" + warning;
  }
  return text;
}

}  // namespace pelorant

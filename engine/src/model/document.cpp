#include "model/document.hpp"

#include "support/errors.hpp"

namespace pelorant {

namespace {

const Json& emptyList() {
  static const Json list(rapidjson::kArrayType);
  return list;
}

const Json& emptyObject() {
  static const Json object(rapidjson::kObjectType);
  return object;
}

Point pointOf(const Json* value) {
  if (value == nullptr) return {};
  return {numberAt(*value, "x").value_or(0), numberAt(*value, "y").value_or(0)};
}

std::string at(const std::string& where, std::string_view key) { return where + "." + std::string(key); }
std::string at(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

void requireObject(const Json& value, const std::string& where) {
  if (!value.IsObject()) throwBadDocument(where, "must be an object, not " + std::string(describeType(value)));
}

void requireId(const Json& record, std::string_view key, const std::string& where) {
  const Json* id = member(record, key);
  if (id == nullptr) throwBadDocument(at(where, key), "is missing");
  if (!id->IsString() || id->GetStringLength() == 0) {
    throwBadDocument(at(where, key), "must be a non-empty string, not " + std::string(describeType(*id)));
  }
}

void requireString(const Json& record, std::string_view key, const std::string& where) {
  const Json* value = member(record, key);
  if (value == nullptr) throwBadDocument(at(where, key), "is missing");
  if (!value->IsString()) {
    throwBadDocument(at(where, key), "must be a string, not " + std::string(describeType(*value)));
  }
}

// An optional member that, when present, must hold numbers under `a` and `b`.
void optionalPair(const Json& record, std::string_view key, const char* a, const char* b, const std::string& where) {
  const Json* value = member(record, key);
  if (value == nullptr) return;
  const std::string place = at(where, key);
  if (!value->IsObject()) throwBadDocument(place, std::string("must be an object with ") + a + " and " + b);
  for (const char* part : {a, b}) {
    const Json* number = member(*value, part);
    if (number == nullptr) throwBadDocument(place, std::string("must have both ") + a + " and " + b);
    if (!number->IsNumber()) {
      throwBadDocument(at(place, part), "must be a number, not " + std::string(describeType(*number)));
    }
  }
}

void optionalObject(const Json& record, std::string_view key, const std::string& where) {
  const Json* value = member(record, key);
  if (value != nullptr && !value->IsNull()) requireObject(*value, at(where, key));
}

void requireStringList(const Json& value, const std::string& where) {
  if (!value.IsArray()) throwBadDocument(where, "must be a list of strings");
  for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
    if (!value[i].IsString()) {
      throwBadDocument(at(where, i), "must be a string, not " + std::string(describeType(value[i])));
    }
  }
}

template <typename Check>
void checkList(const Json& root, std::string_view key, Check check) {
  const Json* list = member(root, key);
  if (list == nullptr || list->IsNull()) return;
  const std::string where(key);
  if (!list->IsArray()) throwBadDocument(where, "must be a list, not " + std::string(describeType(*list)));
  for (rapidjson::SizeType i = 0; i < list->Size(); ++i) check((*list)[i], at(where, i));
}

void checkRegion(const Json& region, const std::string& where) {
  requireObject(region, where);
  requireId(region, "id", where);
  optionalPair(region, "position", "x", "y", where);
  optionalPair(region, "size", "width", "height", where);
  if (const Json* ids = member(region, "elementIds")) requireStringList(*ids, at(where, "elementIds"));
}

}  // namespace

void throwBadDocument(const std::string& where, std::string_view problem) {
  throw EngineError(errc::kBadDocument, where + " " + std::string(problem));
}

void checkNode(const Json& node, const std::string& where) {
  requireObject(node, where);
  requireId(node, "id", where);
  requireString(node, "type", where);
  optionalPair(node, "position", "x", "y", where);
  optionalObject(node, "data", where);
}

void checkEdge(const Json& edge, const std::string& where) {
  requireObject(edge, where);
  requireId(edge, "id", where);
  requireString(edge, "source", where);
  requireString(edge, "target", where);
  optionalObject(edge, "data", where);
}

void checkScreen(const Json& screen, const std::string& where) {
  requireObject(screen, where);
  requireId(screen, "id", where);
  const Json* regions = member(screen, "regions");
  if (regions != nullptr && regions->IsArray()) {
    for (rapidjson::SizeType i = 0; i < regions->Size(); ++i) {
      checkRegion((*regions)[i], at(at(where, "regions"), i));
    }
  }
}

void checkSubview(const Json& subview, const std::string& where) {
  requireObject(subview, where);
  requireId(subview, "id", where);
  const Json* positions = member(subview, "nodePositions");
  if (positions == nullptr) return;
  const std::string place = at(where, "nodePositions");
  if (!positions->IsArray()) throwBadDocument(place, "must be a list");
  for (rapidjson::SizeType i = 0; i < positions->Size(); ++i) {
    const Json& entry = (*positions)[i];
    requireObject(entry, at(place, i));
    requireString(entry, "nodeId", at(place, i));
    for (const char* part : {"x", "y"}) {
      const Json* number = member(entry, part);
      if (number != nullptr && !number->IsNumber()) {
        throwBadDocument(at(at(place, i), part), "must be a number, not " + std::string(describeType(*number)));
      }
    }
  }
}

Document::Document(std::shared_ptr<JsonTree> tree, Json& root) : tree_(std::move(tree)), root_(&root) {
  requireObject(root, "document");
  checkList(root, "nodes", checkNode);
  checkList(root, "edges", checkEdge);
  checkList(root, "screens", checkScreen);
  checkList(root, "subviews", checkSubview);
  if (const Json* hidden = member(root, "hiddenNodeTypes"); hidden != nullptr && !hidden->IsNull()) {
    requireStringList(*hidden, "hiddenNodeTypes");
  }
}

Document Document::parse(std::string_view text) {
  auto tree = std::make_shared<JsonTree>();
  parseJson(*tree, text, "the document");
  Json& root = *tree;
  return Document(std::move(tree), root);
}

const Json& Document::list(std::string_view key) const {
  const Json* value = member(*root_, key);
  return value != nullptr && value->IsArray() ? *value : emptyList();
}

Point NodeRef::position() const { return pointOf(member(*json_, "position")); }

const Json& NodeRef::data() const {
  const Json* value = member(*json_, "data");
  return value != nullptr && value->IsObject() ? *value : emptyObject();
}

const Json* EdgeRef::data() const {
  const Json* value = member(*json_, "data");
  return value != nullptr && value->IsObject() ? value : nullptr;
}

std::string_view EdgeRef::dataString(std::string_view key, std::string_view fallback) const {
  const Json* d = data();
  return d != nullptr ? stringOr(*d, key, fallback) : fallback;
}

bool EdgeRef::dataFlag(std::string_view key) const {
  const Json* d = data();
  return d != nullptr && flagAt(*d, key);
}

std::optional<std::string_view> EdgeRef::handle(std::string_view key) const {
  const Json* value = member(*json_, key);
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return view(*value);
}

std::optional<std::string_view> RegionRef::label() const {
  const Json* value = member(*json_, "label");
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return view(*value);
}

Point RegionRef::position() const { return pointOf(member(*json_, "position")); }

Size RegionRef::size() const {
  const Json* value = member(*json_, "size");
  if (value == nullptr) return {};
  return {numberAt(*value, "width").value_or(0), numberAt(*value, "height").value_or(0)};
}

const Json& RegionRef::elementIds() const {
  const Json* value = member(*json_, "elementIds");
  return value != nullptr && value->IsArray() ? *value : emptyList();
}

std::optional<std::string_view> RegionRef::componentNodeId() const {
  const Json* value = member(*json_, "componentNodeId");
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return view(*value);
}

const Json& ScreenRef::regions() const {
  const Json* value = member(*json_, "regions");
  return value != nullptr && value->IsArray() ? *value : emptyList();
}

std::size_t ScreenRef::elementCount() const {
  std::size_t count = 0;
  for (const auto region : Records<RegionRef>(regions())) count += region.elementIds().Size();
  return count;
}

const Json& SubviewRef::nodePositions() const {
  const Json* value = member(*json_, "nodePositions");
  return value != nullptr && value->IsArray() ? *value : emptyList();
}

}  // namespace pelorant

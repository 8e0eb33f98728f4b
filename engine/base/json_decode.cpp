#include "engine/base/json_decode.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/base/json_input.h"
#include "engine/base/text.h"

namespace engine {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Deeper nesting is refused, so that hostile text stays cheap to read.
constexpr std::size_t kMaxNesting = 10000;

// A value that is read and dropped: an unknown member, or anything inside a
// value of the wrong type.
struct Dropped {};

using Target = std::variant<Dropped, std::string*, std::int64_t*, bool*, std::optional<std::string>*,
                            std::optional<std::int64_t>*, std::optional<bool>*, std::vector<std::string>*,
                            JsonRecord, JsonRecordList>;

// Stores `value` where `target` takes a value of its type, plain or
// optional; false when it takes none.
template <class Value>
bool fill(const Target& target, Value&& value) {
  using Plain = std::decay_t<Value>;
  if (auto* plain = std::get_if<Plain*>(&target)) {
    **plain = std::forward<Value>(value);
    return true;
  }
  if (auto* optional = std::get_if<std::optional<Plain>*>(&target)) {
    **optional = std::forward<Value>(value);
    return true;
  }
  return false;
}

Target targetOf(const JsonField& field) {
  return std::visit([](const auto& f) -> Target { return f; }, field);
}

// An open object or array.
struct Container {
  Target fills;      // a JsonRecord for an object, a list for an array, or Dropped
  std::string path;  // the member names leading here, for the error text
  JsonMembers members{};
  Target next{};  // in an object: what the value after the current key fills
  std::string_view nextName{};
};

// Fills records from nlohmann's parse events.
class RecordFiller final : public nlohmann::json_sax<Json> {
 public:
  explicit RecordFiller(const JsonMembers& root) : root_{[&root] { return root; }} {}

  // The first value of the wrong type, or empty.
  const std::string& mismatch() const { return mismatch_; }
  // Why the parse stopped.
  const std::string& malformed() const { return malformed_; }

  bool null() override {
    Target target = nextTarget();
    if (auto* texts = std::get_if<std::vector<std::string>*>(&target)) (*texts)->clear();
    if (auto* records = std::get_if<JsonRecordList>(&target)) records->clear();
    return true;
  }

  bool boolean(bool value) override {
    Target target = nextTarget();
    return fill(target, value) || wrongType(target);
  }

  bool number_integer(number_integer_t value) override {
    Target target = nextTarget();
    return fill(target, std::int64_t{value}) || wrongType(target);
  }

  bool number_unsigned(number_unsigned_t value) override {
    Target target = nextTarget();
    const bool inRange = value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max());
    return (inRange && fill(target, static_cast<std::int64_t>(value))) || wrongType(target);
  }

  bool number_float(number_float_t, const string_t&) override { return wrongType(nextTarget()); }

  bool string(string_t& value) override {
    Target target = nextTarget();
    return fill(target, std::move(value)) || wrongType(target);
  }

  bool binary(binary_t&) override { return wrongType(nextTarget()); }

  bool start_object(std::size_t) override {
    if (!roomToNest()) return false;
    std::string path = where();
    Target target = nextTarget();
    if (auto* record = std::get_if<JsonRecord>(&target)) {
      JsonMembers members = record->members();
      open_.push_back({std::move(target), std::move(path), std::move(members)});
    } else {
      wrongType(target);
      open_.push_back({Dropped{}, {}});
    }
    return true;
  }

  bool key(string_t& name) override {
    Container& object = open_.back();
    object.next = Dropped{};
    object.nextName = {};
    if (!std::holds_alternative<JsonRecord>(object.fills)) return true;
    // No two members of a record differ only in letter case, so a folded
    // match is the exact match whenever there is one.
    for (const JsonMember& member : object.members) {
      if (text::equalFold(name, member.name)) {
        object.next = targetOf(member.field);
        object.nextName = member.name;
        break;
      }
    }
    return true;
  }

  bool end_object() override {
    open_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    if (!roomToNest()) return false;
    std::string path = where();
    Target target = nextTarget();
    if (auto* texts = std::get_if<std::vector<std::string>*>(&target)) {
      (*texts)->clear();
    } else if (auto* records = std::get_if<JsonRecordList>(&target)) {
      records->clear();
    } else {
      wrongType(target);
      target = Dropped{};
    }
    open_.push_back({std::move(target), std::move(path)});
    return true;
  }

  bool end_array() override {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    malformed_ = error.what();
    return false;
  }

 private:
  // What the value that starts now fills; in a list, a new element.
  Target nextTarget() {
    if (open_.empty()) return root_;
    Container& container = open_.back();
    if (auto* texts = std::get_if<std::vector<std::string>*>(&container.fills)) return &(*texts)->emplace_back();
    if (auto* records = std::get_if<JsonRecordList>(&container.fills)) {
      return JsonRecord{[members = records->append()] { return members; }};
    }
    if (std::holds_alternative<JsonRecord>(container.fills)) return container.next;
    return Dropped{};
  }

  // The member names leading to the value that starts now.
  std::string where() const {
    if (open_.empty()) return {};
    const Container& container = open_.back();
    if (!std::holds_alternative<JsonRecord>(container.fills)) return container.path;
    if (container.path.empty()) return std::string(container.nextName);
    return container.path + "." + std::string(container.nextName);
  }

  bool wrongType(const Target& target) {
    if (std::holds_alternative<Dropped>(target) || !mismatch_.empty()) return true;
    const std::string path = where();
    mismatch_ = path.empty() ? "the JSON value is not an object" : "member \"" + path + "\" has the wrong JSON type";
    return true;
  }

  bool roomToNest() {
    if (open_.size() < kMaxNesting) return true;
    malformed_ = "JSON nested deeper than " + std::to_string(kMaxNesting) + " levels";
    return false;
  }

  JsonRecord root_;
  std::vector<Container> open_;
  std::string mismatch_;
  std::string malformed_;
};

}  // namespace

std::optional<JsonError> decodeJsonMembers(std::string_view text, const JsonMembers& members) {
  const auto malformed = [](std::string why) { return JsonError{JsonError::Kind::Malformed, std::move(why)}; };
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return malformed("JSON text starts with a byte-order mark");
  }
  // nlohmann takes a zero byte for the end of the text; in JSON it is never
  // valid, in a string or out of one.
  if (text.find('\0') != std::string_view::npos) return malformed("JSON text holds a zero byte");
  const std::string input = prepareJsonInput(text);
  RecordFiller filler(members);
  try {
    if (!Json::sax_parse(input.begin(), input.end(), &filler)) return malformed(filler.malformed());
  } catch (const Json::exception& error) {
    return malformed(error.what());
  }
  if (filler.mismatch().empty()) return std::nullopt;
  return JsonError{JsonError::Kind::WrongType, filler.mismatch()};
}

}  // namespace engine

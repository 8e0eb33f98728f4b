// Decoding JSON text onto records. A record lists its members as a name and
// the field the member's value fills; the decoder reads the text once, in
// document order, so a member given twice counts with its later value.
//
// Rules, shared by the settings file and the service's replies:
// - the text is one well-formed JSON value with nothing around it but
//   blanks, tabs, carriage returns and line feeds; a byte-order mark, or
//   nesting deeper than 10000 levels, makes it malformed;
// - member names match without regard to letter case (text::equalFold);
//   other members are ignored, whatever they hold;
// - null leaves a text, an integer, a flag or a record as it is and empties
//   a list; an optional text, integer or flag is set by a value of its type
//   only, so that it tells whether the member took effect;
// - an integer is a JSON integer without fraction or exponent within the
//   signed 64-bit range; any other number is of the wrong type;
// - a flag is JSON true or false; a number or a text ("true", 1) is of the
//   wrong type;
// - a value of the wrong type is left out while the other members are still
//   filled, and the first one is reported;
// - a top-level value that is not an object (nor null) fills nothing and is
//   reported as of the wrong type.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

struct JsonMember;
using JsonMembers = std::vector<JsonMember>;

template <class Record>
using JsonMembersOf = JsonMembers (*)(Record&);

// An object member that fills a nested record in place.
struct JsonRecord {
  std::function<JsonMembers()> members;
};

// An array member whose elements are records: `clear` empties the list,
// `append` adds an empty element and returns its members.
struct JsonRecordList {
  std::function<void()> clear;
  std::function<JsonMembers()> append;
};

using JsonField = std::variant<std::string*, std::int64_t*, bool*, std::optional<std::string>*,
                               std::optional<std::int64_t>*, std::optional<bool>*, std::vector<std::string>*,
                               JsonRecord, JsonRecordList>;

struct JsonMember {
  std::string_view name;
  JsonField field;
};

template <class Record>
JsonRecord jsonRecord(Record& record, JsonMembersOf<Record> members) {
  return {[&record, members] { return members(record); }};
}

template <class Record>
JsonRecordList jsonRecordList(std::vector<Record>& list, JsonMembersOf<Record> members) {
  return {[&list] { list.clear(); }, [&list, members] { return members(list.emplace_back()); }};
}

// Why a text did not decode onto a record.
struct JsonError {
  enum class Kind {
    Malformed,  // not one well-formed JSON value: the fields are partly filled and must be discarded
    WrongType,  // well-formed, but a value of the wrong type was left out, or the top level is no object
  };
  Kind kind;
  std::string text;  // names the fault, and the member for WrongType
};

// Fills `members` from `text`; nullopt on success.
std::optional<JsonError> decodeJsonMembers(std::string_view text, const JsonMembers& members);

// Decodes `text` onto `record`, which is left unchanged when the text is
// malformed. Nullopt on success.
template <class Record>
std::optional<JsonError> decodeJson(std::string_view text, Record& record, JsonMembersOf<Record> members) {
  Record filled = record;
  auto error = decodeJsonMembers(text, members(filled));
  if (!error || error->kind != JsonError::Kind::Malformed) record = std::move(filled);
  return error;
}

}  // namespace engine

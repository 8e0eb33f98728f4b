// Outside texts as they may stand in a line: never a key the program held,
// never a control character, never longer than a chess program can show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::output {

// The most bytes of one outside text that a line carries: chess programs keep
// a line in fixed buffers or text widgets.
constexpr std::size_t kMaxTextBytes = 900;

// The shortest API key that is looked for in outside texts: a shorter one
// could be an ordinary word, which hiding would mangle.
constexpr std::size_t kMinHiddenKeyBytes = 8;

// Keeps `key`, an API key the program holds, out of every line written from
// now on, for the rest of the run: a key of kMinHiddenKeyBytes or more is
// replaced by "***" wherever it stands in an outside text, and no text is
// cut inside a shorter one, so that the debug log, which hides every key
// whole, never receives part of one. An empty text hides nothing.
void hideKey(std::string_view key);

// A text from outside the program (the service's, the HTTP client's, the
// settings', the local engine's) as it may stand in a line: every key of
// kMinHiddenKeyBytes or more the program held becomes "***"; then each
// control character (C0, DEL, C1 U+0080..U+009F, U+2028 LINE SEPARATOR,
// U+2029 PARAGRAPH SEPARATOR) becomes one blank, since some readers end a
// line there and terminals act on them; then the text is cut to
// kMaxTextBytes, never inside a character nor inside a key. Bytes that are
// not UTF-8 pass as they are.
std::string lineText(std::string_view text);
// `text` with every key of kMinHiddenKeyBytes or more the program held
// replaced by "***", and nothing else changed: for the pieces of a line where
// a key may stand in some only (a number is never one), put together and
// then passed through assembledText.
std::string hideKeys(std::string_view text);
// A line put together from pieces whose keys were hidden one by one
// (hideKeys): as lineText, but no key is replaced.
std::string assembledText(std::string_view text);

// Whether `text` may stand in a line as it is: UTF-8, no control character,
// at most kMaxTextBytes. What lineText makes of UTF-8 text passes (a key it
// hid again when the text is shown is no fault).
bool passesOutputRules(std::string_view text);

// Appends `text` with each control character as one blank, stopping once
// `out` holds more than `limit` bytes.
void appendBlanked(std::string& out, std::string_view text, std::size_t limit = std::string::npos);

}  // namespace engine::output

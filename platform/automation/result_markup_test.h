// Test helper: the song search's result markup as UTF-16, for the tests of
// the regular-expression component on either platform.
//
// Owns: the result pattern and the markup it matches. Does not own: any
// check (the tests).
#pragma once

#include <string>
#include <string_view>

namespace qelvaro::platform::test_markup {

// The search page's result markup, with the host's dots left unescaped.
inline constexpr char16_t kResultPattern[] =
    u"<p class=\"m_name\"><a href=\"http://www.music.example/yinyue/(.*?)/\" "
    u"title=\"(.*?)\" target=\"_blank\">";

// What the pattern matches of one result.
inline std::u16string ResultLink(std::u16string_view id, std::u16string_view title) {
  return u"<p class=\"m_name\"><a href=\"http://www.music.example/yinyue/" + std::u16string(id) +
         u"/\" title=\"" + std::u16string(title) + u"\" target=\"_blank\">";
}

// One whole result: the link, the title and the closing tags.
inline std::u16string ResultMarkup(std::u16string_view id, std::u16string_view title) {
  return ResultLink(id, title) + std::u16string(title) + u"</a></p>";
}

}  // namespace qelvaro::platform::test_markup

// The late-bound automation interface and the "VBScript.RegExp" component
// behind it, through the calls by name the regex object makes. Runs against
// whichever implementation the build picked: on Windows the platform's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/automation/result_markup_test.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace qelvaro::platform {
namespace {

// Wine stands in for Windows when the tests run on a Linux machine; where its
// component differs from Windows' documented behaviour, the tests say so
// (docs/windows.md has each case).
bool RunningOnWine() {
#ifdef _WIN32
  // Wine's ntdll exports wine_get_version and the platform's own does not, so finding that export
  // is the whole test; a missing ntdll also counts as not Wine.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  // Off Windows nothing is Wine, so every case takes the values expected of the platform's
  // component.
  return false;
#endif
}

// The test program's thread enters an apartment for the whole run, as the
// program does before it makes the component.
class Apartment : public ::testing::Environment {
 public:
  // S_OK means the thread had no apartment before, so the run starts from a count of one; a fatal
  // failure here stops the environment's setup before any test makes a component.
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  // Balances the single CoInitialize from SetUp, so the thread's count goes back to where it
  // began.
  void TearDown() override { CoUninitialize(); }
};
// Registering at namespace scope puts the environment in place before main runs the tests;
// googletest owns the Apartment object from then on, and the constant only gives the call a home.
const auto* const kApartment = ::testing::AddGlobalTestEnvironment(new Apartment);

// A failed creation is recorded but the null pointer is still returned, so the calling test goes
// on through the calls that yield empty for a null object.
DispatchPtr NewRegExp() {
  DispatchPtr re = CreateObject(u"VBScript.RegExp");
  EXPECT_NE(re, nullptr);
  return re;
}

std::vector<std::uint8_t> Utf16WithTerminator(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Declared here because PrintTo below needs it before its definition further down.
std::string Narrow(std::u16string_view s);

}  // namespace

// Failure messages show a value's kind and its string form.
void PrintTo(const Variant& v, std::ostream* os);
// Prints "VT " and the type number, then the string form in quotes when the value has one; an
// object has none, so only its type shows.
void PrintTo(const Variant& v, std::ostream* os) {
  *os << "VT " << v.Type();
  if (std::optional<std::u16string> s = v.ToString()) *os << " \"" << Narrow(*s) << "\"";
}

namespace {

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// --- Matching rules, as a caller by name sees them -----------------------------

using Found = std::vector<std::pair<int, std::u16string>>;

// Execute over subject with the given settings: (FirstIndex, Value) of every
// match, or nullopt when Execute gave no collection.
std::optional<Found> RunPattern(std::u16string_view pattern, std::u16string_view subject,
                         bool ignoreCase, bool multiline, bool global) {
  // Every one of the four settings is written on each run, so a case never depends on the
  // component's defaults.
  DispatchPtr re = NewRegExp();
  EXPECT_TRUE(PutProperty(re, u"Pattern", Variant(pattern)));
  EXPECT_TRUE(PutProperty(re, u"IgnoreCase", Variant(ignoreCase)));
  EXPECT_TRUE(PutProperty(re, u"Multiline", Variant(multiline)));
  EXPECT_TRUE(PutProperty(re, u"Global", Variant(global)));
  // A pattern the component rejects gives no object here, which is how callers tell a rejected
  // pattern from one that found nothing.
  DispatchPtr matches = CallMethod(re, u"Execute", Variant(subject)).Object();
  if (!matches) return std::nullopt;
  Found found;
  // A missing Count reads as zero matches below, giving an empty but present result.
  const std::optional<double> count = GetProperty(matches, u"Count").ToDouble();
  for (int i = 0; i < static_cast<int>(count.value_or(0)); ++i) {
    DispatchPtr match = GetProperty(matches, u"Item", Variant(std::int32_t{i})).Object();
    // A match with no string Value is recorded as "?", so the comparison with the expected list
    // fails visibly instead of passing on an empty string.
    const std::u16string value = GetProperty(match, u"Value").ToString().value_or(u"?");
    // Length must equal the size of Value in UTF-16 units, so a surrogate pair counts as two.
    EXPECT_EQ(GetProperty(match, u"Length").ToDouble(), static_cast<double>(value.size()));
    // A missing FirstIndex is recorded as -1, which no expected match uses.
    found.emplace_back(static_cast<int>(GetProperty(match, u"FirstIndex").ToDouble().value_or(-1)),
                       value);
  }
  return found;
}

// How Wine's component departs from a rule (docs/windows.md).
enum class OnWine { kSame, kDiffers, kNeverEnds };

struct RuleCase {
  const char* name;
  std::u16string pattern;
  std::u16string subject;
  bool ignoreCase;
  bool multiline;
  bool global;
  Found expected;
  OnWine wine = OnWine::kSame;
  // Read only for kDiffers; left empty, it means Wine finds no match.
  Found wineGives = {};
};

// Failure messages name a case by its name alone instead of dumping every field.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, FindsTheExpectedMatches) {
  const RuleCase& c = GetParam();
  const bool wine = RunningOnWine();
  // The skip has to come before RunPattern, because for these cases the Execute call itself would
  // not come back.
  if (wine && c.wine == OnWine::kNeverEnds) {
    GTEST_SKIP() << "Wine's component never returns from this Execute";
  }
  std::optional<Found> found = RunPattern(c.pattern, c.subject, c.ignoreCase, c.multiline, c.global);
  // Every rule pattern must be accepted, so a missing collection is a fatal failure here rather
  // than a silently empty list.
  ASSERT_TRUE(found.has_value()) << Narrow(c.pattern);
  EXPECT_EQ(*found, wine && c.wine == OnWine::kDiffers ? c.wineGives : c.expected)
      << Narrow(c.pattern);
}

using test_markup::kResultPattern;
using test_markup::ResultLink;
using test_markup::ResultMarkup;

// Worked examples: in CountsUtf16Units the emoji takes units 0 and 1, so x is at 2; in
// EmptyAfterNonEmpty, a* on "baaac" gives "" at 0, "aaa" at 1, then "" at 4 before c and "" at 5
// at the end; ResultPatternOnOneLine finds its first link after the four units of "<ul>", and the
// second one the length of the first markup further on.
const RuleCase kRules[] = {
    {"DotStopsAtLineFeed", u"a.c", u"a\nc abc", false, false, true, {{4, u"abc"}}},
    {"DotTakesCarriageReturn", u"a.c", u"a\rc", false, false, true, {{0, u"a\rc"}},
     OnWine::kDiffers, {}},
    {"CaretOnlyAtStart", u"^b", u"a\nb", false, false, true, {}},
    {"CaretAtLinesWhenMultiline", u"^b", u"a\nb\nb", false, true, true, {{2, u"b"}, {4, u"b"}}},
    {"DollarOnlyAtVeryEnd", u"a$", u"a\na", false, false, true, {{2, u"a"}}},
    {"DollarNotBeforeFinalLineFeed", u"a$", u"a\n", false, false, true, {}},
    {"DollarAtLinesWhenMultiline", u"a$", u"a\na", false, true, true, {{0, u"a"}, {2, u"a"}}},
    {"CaseMattersByDefault", u"ABC", u"xabc", false, false, true, {}},
    {"IgnoreCaseAscii", u"ABC", u"xabc", true, false, true, {{1, u"abc"}}},
    {"IgnoreCaseLatin1", u"\u00e9t\u00e9", u"\u00c9T\u00c9", true, false, true,
     {{0, u"\u00c9T\u00c9"}}, OnWine::kDiffers, {}},
    {"Latin1CaseMattersByDefault", u"\u00e9", u"\u00c9", false, false, true, {}},
    {"IgnoreCaseLatin1Range", u"[\u00e0-\u00f6]+", u"\u00c0\u00c9\u00d6", true, false, true,
     {{0, u"\u00c0\u00c9\u00d6"}}, OnWine::kDiffers, {}},
    {"MultiplicationSignIsNoLetter", u"\u00d7", u"\u00f7", true, false, true, {}},
    {"NoFoldingBeyondLatin1", u"\u03b1", u"\u0391", true, false, true, {}},
    {"GlobalTakesAll", u"a", u"banana", false, false, true, {{1, u"a"}, {3, u"a"}, {5, u"a"}}},
    {"FirstOnlyWithoutGlobal", u"a", u"banana", false, false, false, {{1, u"a"}}},
    {"EmptyMatchesAdvance", u"x*", u"abc", false, false, true,
     {{0, u""}, {1, u""}, {2, u""}, {3, u""}}, OnWine::kNeverEnds},
    {"EmptyAfterNonEmpty", u"a*", u"baaac", false, false, true,
     {{0, u""}, {1, u"aaa"}, {4, u""}, {5, u""}}, OnWine::kNeverEnds},
    {"LazyGroupTakesLeast", u"<(.*?)>", u"<a><bc>", false, false, true,
     {{0, u"<a>"}, {3, u"<bc>"}}},
    {"GreedyGroupTakesMost", u"<(.*)>", u"<a><bc>\n<d>", false, false, true,
     {{0, u"<a><bc>"}, {8, u"<d>"}}},
    {"UnsetBackReferenceMatchesEmpty", u"(a)?b\\1", u"b", false, false, true, {{0, u"b"}}},
    {"UnicodeAndHexEscapes", u"\\u0041\\x42", u"xAB", false, false, true, {{1, u"AB"}}},
    {"WordClassIsAscii", u"\\w+", u"\u00e9t\u00e91", false, false, true, {{1, u"t"}, {3, u"1"}}},
    {"SpaceClass", u"a\\sb", u"a b a\tb a\u00a0b a\u3000b", false, false, true,
     {{0, u"a b"}, {4, u"a\tb"}}, OnWine::kDiffers,
     {{0, u"a b"}, {4, u"a\tb"}, {8, u"a\u00a0b"}, {12, u"a\u3000b"}}},
    {"EmptyClassMatchesNothing", u"a[]", u"a]", false, false, true, {}},
    {"NegatedEmptyClassMatchesAll", u"a[^]", u"a\n", false, false, true, {{0, u"a\n"}}},
    {"CountsUtf16Units", u"x", u"\U0001F600x", false, false, true, {{2, u"x"}}},
    {"DotTakesOneUnitOfAPair", u".x", u"\U0001F600x", false, false, true,
     {{1, std::u16string(u"\xDE00x")}}},
    {"ResultPatternOnOneLine", kResultPattern,
     u"<ul>" + ResultMarkup(u"12345", u"abc") + ResultMarkup(u"678", u"def") + u"</ul>", true,
     true, true,
     {{4, ResultLink(u"12345", u"abc")},
      {4 + static_cast<int>(ResultMarkup(u"12345", u"abc").size()), ResultLink(u"678", u"def")}}},
};

// Each case's name becomes its test name, so names must stay unique and be letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, ::testing::ValuesIn(kRules),
                         [](const auto& param) { return std::string(param.param.name); });

// PCRE2's extensions: the Linux layer accepts them, the platform's component
// rejects them as syntax errors (docs/windows.md). The program's patterns use
// none of them.
TEST(RuleTest, ExtensionsOnlyTheLinuxLayerAccepts) {
#ifdef _WIN32
  // On the platform each of these patterns is a syntax error, so RunPattern gives no collection.
  constexpr bool kAccepted = false;
#else
  // The Linux layer compiles all of them, so each run gives a collection, even one that is empty.
  constexpr bool kAccepted = true;
#endif
  // Acceptance is read only from whether a collection comes back; what each pattern matches in
  // "ab" is not checked.
  for (std::u16string pattern : {u"(?<n>a)", u"(?<=a)b", u"(?i)a", u"a*+", u"(?>a)",
                                 u"(*NOTEMPTY)a", u"(?#note)a", u"a(?R)?b", u"(?|(a)|(b))"}) {
    EXPECT_EQ(RunPattern(pattern, u"ab", false, false, true).has_value(), kAccepted)
        << Narrow(pattern);
  }
}

// An escape that only PCRE2 knows stands for the letter itself on the
// platform: \Q...\E quotes on Linux, and is "Q...E" there.
TEST(RuleTest, EscapesOnlyTheLinuxLayerKnows) {
#ifdef _WIN32
  // \Q and \E stand for the letters Q and E, so the pattern is "QaE" and it matches at 3 in "a;
  // QaE".
  const Found expected = {{3, u"QaE"}};
#else
  // The quoted part is the literal "a", found at 0 and again at 4 inside "QaE".
  const Found expected = {{0, u"a"}, {4, u"a"}};
#endif
  EXPECT_EQ(RunPattern(u"\\Qa\\E", u"a; QaE", false, false, true), expected);
}

TEST(RuleTest, RejectedPatternsGiveNoCollection) {
  // Each of these is malformed in both layers: an unclosed group, an unclosed class, a quantifier
  // with nothing before it, a range with its bounds reversed, and a trailing backslash.
  for (std::u16string pattern : {u"a(b", u"[", u"*a", u"a{2,1}", u"\\"}) {
    EXPECT_FALSE(RunPattern(pattern, u"ab", false, false, true).has_value()) << Narrow(pattern);
  }
}

// --- The shape ---------------------------------------------------------------------

TEST(VariantTest, ConvertsAsTheLateBoundLayer) {
  EXPECT_EQ(Variant().ToString(), u"");
  // True converts to "-1", the automation convention for true.
  EXPECT_EQ(Variant(true).ToString(), u"-1");
  EXPECT_EQ(Variant(false).ToString(), u"0");
  EXPECT_EQ(Variant(std::int32_t{-12}).ToString(), u"-12");
  EXPECT_EQ(Variant(0.5).ToString(), u"0.5");
  // A byte array is read as UTF-16 little-endian units, and the odd last byte is dropped:
  // 'a',0,'b',0 gives "ab", and the lone 'c' is lost.
  EXPECT_EQ(Variant(std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c'}).ToString(), u"ab");
  EXPECT_FALSE(Variant(NewRegExp()).ToString().has_value());
  // The string's bytes come out low byte first: A is 41 00 and U+4E2D is 2D 4E.
  EXPECT_EQ(Variant(u"A\u4e2d").ToBytes(), (std::vector<std::uint8_t>{0x41, 0, 0x2D, 0x4E}));
  // A value that is not a string is first turned into its string form, here "0", and then into
  // bytes.
  EXPECT_EQ(Variant(false).ToBytes(), (std::vector<std::uint8_t>{'0', 0}));
  EXPECT_EQ(Variant(u" 2.5").ToDouble(), 2.5);
  // Leading blanks are allowed, but trailing text and "nan" give no number at all rather than a
  // partial one.
  EXPECT_FALSE(Variant(u"2x").ToDouble().has_value());
  EXPECT_FALSE(Variant(u"nan").ToDouble().has_value());
  EXPECT_EQ(Variant(u"true").ToBool(), true);
  EXPECT_EQ(Variant(0.0).ToBool(), false);
  // A null object pointer makes an empty value, not an object value.
  EXPECT_EQ(Variant(DispatchPtr()).Type(), VT_EMPTY);
  // An empty byte vector still has the byte array type.
  EXPECT_EQ(Variant(std::vector<std::uint8_t>{}).Type(), VT_ARRAY | VT_UI1);
}

TEST(ComTest, CoInitializeCountsPerThread) {
  // Counts the main thread's apartment that the environment entered, so the value here is at least
  // one.
  const int before = CoInitializeCount();  // the test program's own apartment
  std::thread other([] {
    // A fatal failure here only leaves the lambda; the thread still ends and join returns.
    ASSERT_EQ(CoInitializeCount(), 0);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A second call on the same thread returns S_FALSE but still raises the count, so it needs its
    // own CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeCount(), 2);
    EXPECT_NE(CreateObject(u"VBScript.RegExp"), nullptr);
    CoUninitialize();
    CoUninitialize();
    // The third call has nothing left to balance, and the count does not go below zero.
    CoUninitialize();  // one too many: stays at zero
    EXPECT_EQ(CoInitializeCount(), 0);
    // Once the count is back at zero, the thread can enter an apartment again and gets S_OK.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  });
  other.join();
  // Another thread's calls leave the main thread's count as it was.
  EXPECT_EQ(CoInitializeCount(), before);
  // The main thread is already inside its apartment, so this returns S_FALSE and adds one to the
  // count.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeCount(), before + 1);
  CoUninitialize();
  EXPECT_EQ(CoInitializeCount(), before);
}

TEST(ComTest, CreatesRegisteredObjectsOnly) {
  EXPECT_NE(CreateObject(u"VBScript.RegExp"), nullptr);
  // ProgID lookup ignores case.
  EXPECT_NE(CreateObject(u"vbscript.regexp"), nullptr);
  EXPECT_EQ(CreateObject(u"VBScript.RegExp2"), nullptr);
  EXPECT_EQ(CreateObject(u""), nullptr);
  // An empty name and a null factory are both refused.
  EXPECT_FALSE(RegisterProgId(u"", [] { return CreateObject(u"VBScript.RegExp"); }));
  EXPECT_FALSE(RegisterProgId(u"Test.Object", nullptr));
  ASSERT_TRUE(RegisterProgId(u"Test.Object", [] { return CreateObject(u"VBScript.RegExp"); }));
  EXPECT_NE(CreateObject(u"Test.Object"), nullptr);
  EXPECT_TRUE(UnregisterProgId(u"Test.Object"));
  // Unregistering a second time fails because the name is already gone.
  EXPECT_FALSE(UnregisterProgId(u"Test.Object"));
  EXPECT_EQ(CreateObject(u"Test.Object"), nullptr);
}

TEST(ComTest, AMissingComponentCanBeSimulated) {
  // The built-in name can be removed too, so the behaviour when the component is absent can be
  // tried.
  ASSERT_TRUE(UnregisterProgId(u"VBScript.RegExp"));
  EXPECT_EQ(CreateObject(u"VBScript.RegExp"), nullptr);
  EXPECT_FALSE(UnregisterProgId(u"VBScript.RegExp"));
  // Restoring before the test ends gives the later tests in the run their component back.
  RestoreProgId(u"VBScript.RegExp");
  EXPECT_NE(CreateObject(u"VBScript.RegExp"), nullptr);
  // A local registration stands in front of the machine's.
  ASSERT_TRUE(RegisterProgId(u"VBScript.RegExp", [] { return DispatchPtr(); }));
  EXPECT_EQ(CreateObject(u"VBScript.RegExp"), nullptr);
  // Restored again so the name is left as the other tests expect it.
  RestoreProgId(u"VBScript.RegExp");
  EXPECT_NE(CreateObject(u"VBScript.RegExp"), nullptr);
}

TEST(DispatchTest, PropertiesAreKeptAndReadBack) {
  DispatchPtr re = NewRegExp();
  // A new object starts with an empty Pattern and IgnoreCase false.
  EXPECT_EQ(GetProperty(re, u"Pattern"), Variant(u""));
  EXPECT_EQ(GetProperty(re, u"IgnoreCase"), Variant(false));
  EXPECT_TRUE(PutProperty(re, u"Pattern", Variant(u"a(b)")));
  EXPECT_TRUE(PutProperty(re, u"IgnoreCase", Variant(true)));
  // Member names ignore case, and the integer -1 is stored in Global as the boolean true.
  EXPECT_TRUE(PutProperty(re, u"multiline", Variant(true)));
  EXPECT_TRUE(PutProperty(re, u"GLOBAL", Variant(std::int32_t{-1})));
  EXPECT_EQ(GetProperty(re, u"Pattern"), Variant(u"a(b)"));
  EXPECT_EQ(GetProperty(re, u"IgnoreCase"), Variant(true));
  EXPECT_EQ(GetProperty(re, u"Multiline"), Variant(true));
  EXPECT_EQ(GetProperty(re, u"Global"), Variant(true));
  // An object cannot become a boolean, so the put fails and Global keeps its earlier true.
  EXPECT_FALSE(PutProperty(re, u"Global", Variant(NewRegExp())));
  EXPECT_EQ(GetProperty(re, u"Global"), Variant(true));
}

TEST(DispatchTest, SinglelineIsNoMember) {
  DispatchPtr re = NewRegExp();
  PutProperty(re, u"Pattern", Variant(u"a.b"));
  Variant value(true);
  // The put on a name the object lacks gets DISP_E_UNKNOWNNAME.
  EXPECT_EQ(Invoke(re, u"Singleline", CallKind::kPropertyPut, std::span<Variant>(&value, 1),
                   nullptr),
            DISP_E_UNKNOWNNAME);
  Variant result(std::int32_t{7});
  // The result starts as 7 and is cleared to empty by the failed get, so old contents never leak
  // out of a failed call.
  EXPECT_EQ(Invoke(re, u"Singleline", CallKind::kPropertyGet, {}, &result), DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(result.IsEmpty());
  // The dot still stops at a line feed.
  Variant matches = CallMethod(re, u"Execute", Variant(u"a\nb"));
  // With no Singleline option the dot cannot take the line feed, so "a.b" finds nothing in "a\nb".
  EXPECT_EQ(GetProperty(matches.Object(), u"Count"), Variant(std::int32_t{0}));
}

TEST(DispatchTest, ExecuteGivesMatchesAndGroupsByName) {
  DispatchPtr re = NewRegExp();
  PutProperty(re, u"Pattern", Variant(u"(\\d+)(x)?"));
  PutProperty(re, u"Global", Variant(true));
  // "(\d+)(x)?" over "a12x b3" gives "12x" at 1 and "3" at 6.
  Variant matches = CallMethod(re, u"Execute", Variant(u"a12x b3"));
  ASSERT_EQ(matches.Type(), VT_DISPATCH);
  DispatchPtr collection = matches.Object();
  EXPECT_EQ(GetProperty(collection, u"Count"), Variant(std::int32_t{2}));

  // A fractional index is rounded, ties to even.
  DispatchPtr second = GetProperty(collection, u"Item", Variant(1.4)).Object();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetProperty(second, u"Value"), Variant(u"3"));
  EXPECT_EQ(GetProperty(second, u"FirstIndex"), Variant(std::int32_t{6}));
  EXPECT_EQ(GetProperty(second, u"Length"), Variant(std::int32_t{1}));
  DispatchPtr groups = GetProperty(second, u"SubMatches").Object();
  // SubMatches holds one entry per group, two here, whatever part each group took.
  EXPECT_EQ(GetProperty(groups, u"Count"), Variant(std::int32_t{2}));
  EXPECT_EQ(GetProperty(groups, u"Item", Variant(std::int32_t{0})), Variant(u"3"));
  EXPECT_TRUE(GetProperty(groups, u"Item", Variant(1.0)).IsEmpty());  // took no part
  // Index 2 is past the two groups.
  EXPECT_TRUE(GetProperty(groups, u"Item", Variant(2.0)).IsEmpty());

  // Both -0.5 and 0.5 round to 0 under ties to even, so each one reads the first match.
  DispatchPtr first = GetProperty(collection, u"Item", Variant(-0.5)).Object();
  EXPECT_EQ(GetProperty(first, u"Value"), Variant(u"12x"));
  first = GetProperty(collection, u"Item", Variant(0.5)).Object();
  EXPECT_EQ(GetProperty(first, u"Value"), Variant(u"12x"));
  // 1.5 rounds to 2, which is past the last match.
  EXPECT_TRUE(GetProperty(collection, u"Item", Variant(1.5)).IsEmpty());
  Variant result;
  Variant beyond(2.0);
  // An index out of range fails the call and leaves the result empty.
  EXPECT_TRUE(FAILED(Invoke(collection, u"Item", CallKind::kPropertyGet,
                            std::span<Variant>(&beyond, 1), &result)));
  EXPECT_TRUE(result.IsEmpty());
  // A negative index, a string index and no index at all each yield empty.
  EXPECT_TRUE(GetProperty(collection, u"Item", Variant(-1.0)).IsEmpty());
  EXPECT_TRUE(GetProperty(collection, u"Item", Variant(u"x")).IsEmpty());
  EXPECT_TRUE(GetProperty(collection, u"Item").IsEmpty());
}

TEST(DispatchTest, ExecuteWithoutGlobalGivesTheFirstMatchOnly) {
  DispatchPtr re = NewRegExp();
  PutProperty(re, u"Pattern", Variant(u"a"));
  // Global is false by default, so only the first "a" is returned.
  Variant matches = CallMethod(re, u"Execute", Variant(u"aaa"));
  EXPECT_EQ(GetProperty(matches.Object(), u"Count"), Variant(std::int32_t{1}));
}

TEST(DispatchTest, ByteArraySubjectIsItsUnitsWithTheZeroUnit) {
  DispatchPtr re = NewRegExp();
  PutProperty(re, u"Pattern", Variant(u"."));
  PutProperty(re, u"Global", Variant(true));
  Variant subject(Utf16WithTerminator(u"\u4e2db"));
  Variant matches = CallMethod(re, u"Execute", std::span<Variant>(&subject, 1));
  // Six bytes give three units, U+4E2D, b and the zero unit, and the dot matches each of them.
  EXPECT_EQ(GetProperty(matches.Object(), u"Count"), Variant(std::int32_t{3}));
  DispatchPtr last = GetProperty(matches.Object(), u"Item", Variant(2.0)).Object();
  EXPECT_EQ(GetProperty(last, u"FirstIndex"), Variant(std::int32_t{2}));
  // Wine's component cuts a string at a zero unit.
  EXPECT_EQ(GetProperty(last, u"Value"),
            RunningOnWine() ? Variant(u"") : Variant(std::u16string(1, u'\0')));

  // $ without Multiline is after the zero unit, not before it.
  PutProperty(re, u"Pattern", Variant(u"b$"));
  // Without Multiline, $ matches only after the last unit, here the zero unit, so "b" is never at
  // the end.
  matches = CallMethod(re, u"Execute", std::span<Variant>(&subject, 1));
  EXPECT_EQ(GetProperty(matches.Object(), u"Count"), Variant(std::int32_t{0}));

  // An odd last byte is dropped.
  PutProperty(re, u"Pattern", Variant(u"b"));
  // 'b',0,'b' is read as one unit "b" and the lone last byte is dropped, so only one match is
  // found.
  Variant odd(std::vector<std::uint8_t>{'b', 0, 'b'});
  matches = CallMethod(re, u"Execute", std::span<Variant>(&odd, 1));
  EXPECT_EQ(GetProperty(matches.Object(), u"Count"), Variant(std::int32_t{1}));
}

TEST(DispatchTest, FailedCallsYieldEmpty) {
  DispatchPtr re = NewRegExp();
  Variant result(std::int32_t{1});
  // A null object gets E_POINTER and the result is cleared, even though it was set to 1 first.
  EXPECT_EQ(Invoke(nullptr, u"Pattern", CallKind::kPropertyGet, {}, &result), E_POINTER);
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_TRUE(GetProperty(nullptr, u"Count").IsEmpty());
  EXPECT_FALSE(PutProperty(nullptr, u"Pattern", Variant(u"a")));
  EXPECT_TRUE(GetProperty(re, u"NoSuchMember").IsEmpty());
  EXPECT_TRUE(CallMethod(re, u"Execute").IsEmpty());                      // no subject
  // An object is not accepted as a subject.
  EXPECT_TRUE(CallMethod(re, u"Execute", Variant(re.Share())).IsEmpty());  // not a string
  EXPECT_TRUE(GetProperty(re, u"Execute", Variant(u"a")).IsEmpty());       // not a property
  // Execute is a method, so a property put on it fails.
  EXPECT_FALSE(PutProperty(re, u"Execute", Variant(u"a")));

  PutProperty(re, u"Pattern", Variant(u"a("));
  Variant subject(u"a(");
  // The component reports "Syntax error in regular expression"; Wine's fails
  // with a plain E_FAIL.
  const HRESULT hr =
      Invoke(re, u"Execute", CallKind::kMethod, std::span<Variant>(&subject, 1), &result);
  // The platform reports its own syntax error code for regular expressions here.
  EXPECT_EQ(hr, RunningOnWine() ? E_FAIL : VBSE_REGEXP_SYNTAX);
  EXPECT_TRUE(result.IsEmpty());
  Variant both[] = {Variant(u"a"), Variant(u"b")};
  // Replace with a pattern that does not compile also yields empty.
  EXPECT_TRUE(CallMethod(re, u"Replace", std::span<Variant>(both)).IsEmpty());
}

TEST(DispatchTest, ReplaceTakesSubjectAndReplacement) {
  DispatchPtr re = NewRegExp();
  PutProperty(re, u"Pattern", Variant(u"(o)"));
  Variant plain[] = {Variant(u"foo"), Variant(u"[$1]")};
  // Without Global only the first "o" is replaced, and $1 stands for group 1: "foo" becomes
  // "f[o]o".
  EXPECT_EQ(CallMethod(re, u"Replace", std::span<Variant>(plain)), Variant(u"f[o]o"));
  PutProperty(re, u"Global", Variant(true));
  // The subject is a byte array that ends in a zero unit, and with Global each "o" is replaced.
  Variant args[] = {Variant(Utf16WithTerminator(u"foo")), Variant(u"0")};
  // The zero unit at the end of the subject stays in the result, which is why the expected string
  // has four units.
  EXPECT_EQ(CallMethod(re, u"Replace", std::span<Variant>(args)),
            Variant(std::u16string(u"f00\0", 4)));
}

}  // namespace
}  // namespace qelvaro::platform

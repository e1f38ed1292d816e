// The edit box: exact storage, the user's edits through real key, mouse and input-method events,
// clipboard, focus, wrapping, undo, and what assistive tools see.
#include "platform/ui/editbox/editbox.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/editbox/layout.h"
#include "platform/ui/editbox/textbuffer.h"

using vellum::editbox::CTextBuffer;

// Allocation failure on demand: the allocation numbered g_failAt (counting from 0 once armed)
// throws. g_liveBytes counts what operator new has handed out and not had back.
namespace {
// Holds -1 while disarmed. Armed with k, the counter falls by one at each allocation, and the one
// that finds it at 0 throws and leaves it at -1. With k = 2 the first two allocations pass and the
// third throws, after which later allocations succeed again, so a test sees exactly one failure
// per arming.
std::atomic<long> g_failAt{-1};
// Tests compare the difference between two readings rather than the absolute value, since Qt,
// gtest and the test's own strings are counted here as well.
std::atomic<long long> g_liveBytes{0};
}  // namespace

// Replaces the global allocator for the whole program; the library's default array form forwards
// here too, so arrays are counted as well. A request for 0 bytes becomes 1, because malloc(0) may
// return null, and a null here is taken for exhaustion and thrown as bad_alloc.
void* operator new(std::size_t n) {
  if (g_failAt.load() >= 0 && g_failAt.fetch_sub(1) == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) {
    // The block's usable size is counted instead of n, because the plain operator delete is not
    // told n. Reading the same property of the block on both sides makes each pair cancel to
    // exactly zero.
    g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
  }
  throw std::bad_alloc();
}
// The size has to be read before the free, while the block still exists. A null pointer is
// harmless: malloc_usable_size gives 0 for it and free ignores it, so the count does not move.
void operator delete(void* p) noexcept {
  g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
// The passed size is dropped on purpose. It is the requested size, which can be smaller than the
// usable size added by operator new, and subtracting it would let the count drift upwards.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace vellum::test {
namespace {

// Widgets need a live QApplication, so this makes one before the first test runs and deletes it
// after the last. gtest calls SetUp and TearDown once for the whole run, not once per test.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The offscreen platform lets the tests run without a display. A platform already chosen in
    // the environment is kept, so the same tests can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast SetUp. As plain locals they would dangle once it returned.
    static int argc = 1;
    static char name[] = "editbox_test";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  void TearDown() override { delete app; }
  QApplication* app = nullptr;
};
// Registration happens while the statics are initialised, ahead of any test. gtest takes ownership
// of the environment and deletes it; the constant exists so that there is an initialiser to run.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Passes the length explicitly, so zero units do not end the string early, and copies the units
// without conversion, so unpaired surrogates come through as they are. QChar and char16_t are both
// 16 bits wide, which is what the cast relies on.
QString Q(const std::u16string& s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// A dialog stand-in that records the keys its children leave to it.
class RecordingParent : public QWidget {
 public:
  // Holds the keys in the order they arrived, so a test can compare the whole sequence and notice
  // a key that is missing, doubled or out of place.
  std::vector<int> keys;

 protected:
  // QTest sends a press of the modifier key itself ahead of a key clicked with modifiers. Dropping
  // Ctrl, Shift and Alt keeps those extra presses out of the list, so Ctrl+Escape is recorded as
  // the single entry Escape.
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt) keys.push_back(key);
  }
};

// Gives each test a new parent and a new box, so no text, undo record, selection or scroll
// position carries over from one test to the next. The clipboard belongs to the application and
// does carry over, so tests that read it set it first.
class EditBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(600, 200);
    box = new CEditBox(&parent);
    // The size matters to the tests: wrapping depends on the width of 560, and the number of
    // visible lines on the height of 150, a figure some tests use again in their arithmetic.
    box->setGeometry(10, 10, 560, 150);
    parent.show();
    box->setFocus(Qt::OtherFocusReason);
    // Key events, focus and drawing depend on a window that is really up. If the window is not
    // exposed in time, this fatal failure makes gtest skip the test body, which avoids a string of
    // misleading failures later.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    parent.activateWindow();
    QApplication::processEvents();
  }

  RecordingParent parent;
  // Owned by the parent widget, whose destructor deletes it, so tests must not delete it
  // themselves.
  CEditBox* box = nullptr;
};

// --- Storage ----------------------------------------------------------------------------------

struct ExactCase {
  const char* name;
  std::u16string text;
};

// Shared by the box and the bare buffer tests, so a case added here is checked at both levels. The
// cases are texts that a conversion or a normalisation of line breaks would alter. Those with zero
// units are built with an explicit length, because construction from a bare pointer would stop at
// the zero.
const ExactCase kExactCases[] = {
    {"empty", u""},
    {"crlf", u"one\r\ntwo\r\n"},
    {"lone_cr", u"one\rtwo\r"},
    {"lone_lf", u"one\ntwo\n"},
    {"mixed_breaks", u"\r\n\r\r\n\n\n\r"},
    {"lf_cr", u"a\n\rb"},
    {"unpaired_high", u"x\xD83Dy"},
    {"unpaired_low", u"x\xDE00y"},
    {"high_at_end", u"abc\xD83D"},
    {"reversed_pair", u"\xDE00\xD83D"},
    {"pair", u"\xD83D\xDE00"},
    {"zero_unit", std::u16string(u"a\0b", 3)},
    {"only_zero", std::u16string(1, u'\0')},
    {"tab_and_controls", u"\t\x01\x1F\x7F"},
};

TEST_F(EditBoxTest, SetThenGetIsExact) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.name);
    box->SetText(c.text);
    EXPECT_EQ(box->GetText(), c.text);
    // The length counts 16-bit units, not characters or line breaks: a surrogate pair is 2, and
    // "one\r\ntwo\r\n" is 10.
    EXPECT_EQ(box->GetTextLength(), static_cast<std::int32_t>(c.text.size()));
    box->repaint();  // drawing must not disturb the stored units
    EXPECT_EQ(box->GetText(), c.text);
    // The same text goes in once more as a view, which owns no storage the box could take over, so
    // this way in has to be as exact as the first.
    box->SetText(std::u16string_view(c.text));
    EXPECT_EQ(box->GetText(), c.text);
  }
}

TEST(TextBufferTest, SetThenGetIsExact) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.name);
    CTextBuffer buffer;
    buffer.SetText(c.text);
    EXPECT_EQ(buffer.Text(), c.text);
  }
}

TEST(TextBufferTest, SetTextAdoptsTheStringWithoutCopying) {
  std::u16string text(1 << 20, u'A');
  // The address is noted before the move. A string of this size lives on the heap, well beyond any
  // small-string storage, so finding the same address in the buffer's first span shows the units
  // were taken over rather than copied.
  const char16_t* storage = text.data();
  CTextBuffer buffer;
  buffer.SetText(std::move(text));
  EXPECT_EQ(buffer.SpanAt(0).units, storage);
  EXPECT_EQ(buffer.SpanAt(0).length, 1 << 20);
}

TEST(TextBufferTest, BytesSetAreAdoptedAsUnitsBelow256) {
  // The bytes above 0x7F show whether widening is unsigned. Byte 0xE9 has to become unit 0x00E9;
  // going through a signed char would give 0xFFE9, a different character that is also no longer
  // below 256.
  const std::string latin1 = "Base64 \xE9\xFF\x80!\r\n";
  CLargeBuffer bytes(latin1.size());
  std::copy(latin1.begin(), latin1.end(), bytes.Data());
  const char* storage = bytes.Data();
  CTextBuffer buffer;
  buffer.SetText(std::move(bytes), static_cast<std::int32_t>(latin1.size()));
  EXPECT_EQ(reinterpret_cast<const char*>(buffer.SpanAt(0).bytes), storage);
  EXPECT_TRUE(buffer.Narrow());
  EXPECT_EQ(buffer.Text(), u"Base64 \u00E9\u00FF\u0080!\r\n");
  EXPECT_EQ(buffer.LineBreakCount(), 1);
  std::string out(latin1.size(), '?');
  // The way back: a narrow text can be copied out as bytes, and the result must equal what was put
  // in, high bytes included.
  buffer.CopyBytes(0, buffer.Length(), out.data());
  EXPECT_EQ(out, latin1);
}

// Edits keep every unit whatever the stores hold: narrow text stays narrow under narrow edits, a
// wider unit widens the append store where it lies, and the clean-up of a big store packs narrow
// and wide units together.
TEST(TextBufferTest, NarrowAndWideStoresKeepEveryUnit) {
  // The size is chosen so that the later large removal leaves most of the store unused. The text
  // is about 2,097,155 units, 1,572,864 of them are removed from position 524,288, and roughly
  // 524,300 remain in use.
  const std::u16string big(2 << 20, u'n');
  struct Case {
    const char* name;
    std::u16string insert;
    bool narrowAfter;
  } cases[] = {
      {"narrow edit", u"\u00E9t\u00E9", true},
      {"wide unit", u"\u20AC", false},
      {"lone surrogate", std::u16string(1, char16_t{0xDC00}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTextBuffer buffer;
    std::u16string model = u"abc";
    ASSERT_TRUE(buffer.Replace(0, 0, model));
    ASSERT_TRUE(buffer.Replace(0, 0, big));
    model.insert(0, big);
    // Position 5 lies inside the first half million units, ahead of the range removed later. The
    // inserted unit therefore survives to the end, and Narrow() must give the same answer before
    // and after the store is packed.
    ASSERT_TRUE(buffer.Replace(5, 0, c.insert));
    model.insert(5, c.insert);
    EXPECT_EQ(buffer.Narrow(), c.narrowAfter);
    EXPECT_EQ(buffer.Text(), model);
    // Most of the store falls out of use once the undo record lets it go: it is packed, wide
    // units and all.
    ASSERT_TRUE(buffer.Replace(1 << 19, 3 << 19, u"\r\n"));
    model.replace(1 << 19, 3 << 19, u"\r\n");
    // This small edit takes over the undo record, so the 1,572,864 units removed just before can
    // no longer be brought back and may be dropped. Only then can the stored amount come below
    // 1,048,576, against about 524,300 in use.
    ASSERT_TRUE(buffer.Replace(0, 0, u"x"));
    const std::u16string before = model;
    model = u"x" + model;
    EXPECT_EQ(buffer.Text(), model);
    EXPECT_EQ(buffer.LineBreakCount(), 1);
    EXPECT_LT(buffer.StoredUnits(), 1u << 20);
    EXPECT_EQ(buffer.Narrow(), c.narrowAfter);
    std::int32_t p, r, i;
    ASSERT_TRUE(buffer.Undo(&p, &r, &i));
    EXPECT_EQ(buffer.Text(), before);
  }
}

TEST(TextBufferTest, LineBreakCountTakesEachKindOnce) {
  // CR LF counts as one break, while LF CR is two, since the pair is recognised in one order only.
  // In "\r\r\n\n" the count is 3: a lone CR, then a CR LF, then a lone LF.
  struct Case {
    std::u16string text;
    std::int64_t breaks;
  } cases[] = {{u"", 0},     {u"abc", 0},      {u"a\r\nb", 1},   {u"a\rb", 1}, {u"a\nb", 1},
               {u"\n\r", 2}, {u"\r\n\r\n", 2}, {u"\r\r\n\n", 3}, {u"\r", 1},   {u"\n", 1}};
  for (const Case& c : cases) {
    CTextBuffer buffer;
    buffer.SetText(c.text);
    EXPECT_EQ(buffer.LineBreakCount(), c.breaks) << Q(c.text).toStdString();
  }
}

TEST(TextBufferTest, LineBreakCountAcrossIndexBlocks) {
  // Breaks straddling the index's block edges, including a CR LF split by an edge.
  std::u16string text(3 * 4096 + 7, u'x');
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = u'\n';
  // Units 4095 and 4096 are the last of one block and the first of the next, so this CR LF is
  // counted correctly only if the second block knows what the first ended with. The CR at 8191
  // also ends a block but has no LF after it, so it must count by itself.
  text[4095] = u'\r';
  text[4096] = u'\n';
  text[8191] = u'\r';
  CTextBuffer buffer;
  buffer.SetText(text);
  // The reference count, taken unit by unit. A break belongs to its first unit: an LF is skipped
  // when a CR stands before it, even when that CR lies before the range. So a range ending at 4096
  // counts the pair split there, and one starting at 4096 does not.
  auto count = [](const std::u16string& s, std::size_t a, std::size_t b) {
    std::int64_t n = 0;
    for (std::size_t i = a; i < b; ++i)
      n += s[i] == u'\r' || (s[i] == u'\n' && !(i > 0 && s[i - 1] == u'\r'));
    return n;
  };
  std::mt19937 rng(7);
  for (int k = 0; k < 500; ++k) {
    std::size_t a = rng() % text.size(), b = rng() % text.size();
    if (a > b) std::swap(a, b);
    ASSERT_EQ(buffer.LineBreakCount(std::int32_t(a), std::int32_t(b)), count(text, a, b))
        << a << ".." << b;
  }
}

// The buffer against a plain string under random edits and undo, with a few coalesced runs.
TEST(TextBufferTest, MatchesAStringModelUnderRandomEdits) {
  // A fixed seed makes each run perform the same edits, so the step number printed on a failure is
  // enough to reach it again.
  std::mt19937 rng(20261215);
  // Weighted towards units that interact with their neighbours: CR and LF form or split a pair,
  // the two surrogate halves join or come apart, and a zero unit shows up any place that treats
  // the text as terminated.
  const char16_t alphabet[] = {u'a', u'b', u' ', u'\r', u'\n', 0xD83D, 0xDE00, 0, u'Z'};
  CTextBuffer buffer;
  std::u16string model = u"seed\r\ntext";
  buffer.SetText(model);
  // One string is enough to model the undo, because the record is a single level: undoing swaps
  // the two texts, and undoing again swaps them back.
  std::u16string undoTo;  // what an undo gives
  bool canUndo = false;
  auto breaks = [](const std::u16string& s) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
      n += s[i] == u'\r' || (s[i] == u'\n' && !(i > 0 && s[i - 1] == u'\r'));
    return n;
  };
  for (int step = 0; step < 20000; ++step) {
    int op = static_cast<int>(rng() % 100);
    std::int32_t len = static_cast<std::int32_t>(model.size());
    if (op < 45) {
      std::int32_t pos = static_cast<std::int32_t>(rng() % (len + 1));
      // Removes at most 7 units and no more than remain after pos. With len 10 and pos 8 the
      // modulus is min(8, 3) = 3, giving 0 to 2.
      std::int32_t remove =
          len > pos ? static_cast<std::int32_t>(rng() % std::min(8, len - pos + 1)) : 0;
      std::u16string ins;
      for (int n = static_cast<int>(rng() % 6); n > 0; --n)
        ins += alphabet[rng() % std::size(alphabet)];
      std::u16string before = model;
      ASSERT_TRUE(buffer.Replace(pos, remove, ins));
      model.replace(static_cast<std::size_t>(pos), static_cast<std::size_t>(remove), ins);
      // A replacement that removes and inserts nothing is no edit. The previous undo record must
      // survive it, so undoTo is left alone.
      if (remove || !ins.empty()) undoTo = before, canUndo = true;
    } else if (op < 55) {
      // A typed run at consecutive positions undoes as one edit.
      std::int32_t pos = static_cast<std::int32_t>(rng() % (len + 1));
      std::u16string before = model;
      // Without this, a run left over from an earlier step that happened to end at pos could
      // absorb the new units, and the undo would go back further than the text saved in `before`.
      buffer.BreakUndoRun();
      for (int n = 1 + static_cast<int>(rng() % 5); n > 0; --n) {
        char16_t c = alphabet[rng() % std::size(alphabet)];
        ASSERT_TRUE(
            buffer.Replace(pos, 0, std::u16string_view(&c, 1), CTextBuffer::EditKind::Typing));
        model.insert(static_cast<std::size_t>(pos), 1, c);
        ++pos;
      }
      undoTo = before, canUndo = true;
    } else if (op < 62 && len > 0) {
      // Backspaces in a row undo as one edit.
      std::int32_t pos = 1 + static_cast<std::int32_t>(rng() % len);
      std::u16string before = model;
      buffer.BreakUndoRun();
      // pos is the caret, and each step takes the unit in front of it: starting at 3, units 2, 1
      // and 0 go in turn, and the loop stops at the start of the text.
      for (int n = 1 + static_cast<int>(rng() % 4); n > 0 && pos > 0; --n, --pos) {
        ASSERT_TRUE(buffer.Replace(pos - 1, 1, {}, CTextBuffer::EditKind::BackDelete));
        model.erase(static_cast<std::size_t>(pos - 1), 1);
      }
      undoTo = before, canUndo = true;
    } else if (op < 68 && len > 0) {
      std::int32_t pos = static_cast<std::int32_t>(rng() % len);
      std::u16string before = model;
      buffer.BreakUndoRun();
      // Forward deletes stay at one position while the text shrinks towards them, so the bound is
      // the model's current size and not the length taken at the start of the step.
      for (int n = 1 + static_cast<int>(rng() % 4); n > 0 && pos < std::int32_t(model.size());
           --n) {
        ASSERT_TRUE(buffer.Replace(pos, 1, {}, CTextBuffer::EditKind::ForwardDelete));
        model.erase(static_cast<std::size_t>(pos), 1);
      }
      undoTo = before, canUndo = true;
    } else if (op < 90) {
      std::int32_t pos = 0, removed = 0, inserted = 0;
      // Undo must report success exactly when the model has something to undo. On an empty text
      // the delete branches above are passed over, so their share of the steps comes here too.
      ASSERT_EQ(buffer.Undo(&pos, &removed, &inserted), canUndo);
      if (canUndo) {
        // The swap leaves the undone text in undoTo, so a second undo acts as a redo, and canUndo
        // stays true. The range reported by Undo is then checked against the new text, because a
        // caller relies on it to know what changed.
        std::swap(model, undoTo);
        ASSERT_LE(pos + inserted, std::int32_t(model.size()));
        ASSERT_EQ(buffer.Text(pos, pos + inserted), model.substr(pos, inserted));
      }
    } else if (op < 91) {
      model.clear();
      for (int n = static_cast<int>(rng() % 40); n > 0; --n)
        model += alphabet[rng() % std::size(alphabet)];
      buffer.SetText(model);
      // Setting the text as a whole forgets the undo record, unlike any of the edits above.
      canUndo = false;
    } else {
      // An empty text has to be handled apart, as a remainder by zero is undefined. Then a and b
      // are both 0, and the empty range is still read and compared.
      std::int32_t a = len ? static_cast<std::int32_t>(rng() % len) : 0;
      std::int32_t b = a + static_cast<std::int32_t>(rng() % (len - a + 1));
      ASSERT_EQ(buffer.Text(a, b), model.substr(a, b - a));
      if (a < len) {
        ASSERT_EQ(buffer.At(a), model[a]);
      }
    }
    ASSERT_EQ(buffer.Length(), std::int32_t(model.size())) << "step " << step;
    ASSERT_EQ(buffer.CanUndo(), canUndo) << "step " << step;
    // Comparing the whole text at each of the 20,000 steps would dominate the run time. The length
    // and the undo state are checked each time, the full content and the break count at every 50th
    // step.
    if (step % 50 == 0) {
      ASSERT_EQ(buffer.Text(), model) << "step " << step;
      ASSERT_EQ(buffer.LineBreakCount(), breaks(model)) << "step " << step;
    }
  }
  EXPECT_EQ(buffer.Text(), model);
}

TEST(TextBufferTest, RefusesToGrowPastItsMaximum) {
  // The limit applies to the length after the edit, so what is removed makes room. At 8 units,
  // inserting one would give 9 and is refused, as is replacing 1 by 2 (8 - 1 + 2 = 9), while
  // replacing 2 by 2 stays at 8 and goes through.
  CTextBuffer buffer(8);
  buffer.SetText(u"12345678");
  EXPECT_FALSE(buffer.Replace(8, 0, u"9"));
  EXPECT_FALSE(buffer.Replace(0, 1, u"ab"));
  EXPECT_TRUE(buffer.Replace(0, 2, u"ab"));
  EXPECT_EQ(buffer.Text(), u"ab345678");
  // A refused edit returns false, but SetText reports an oversized text by throwing. In both cases
  // the content stays, and the undo record of the last edit that went through stays as well.
  EXPECT_THROW(buffer.SetText(u"123456789"), std::length_error);
  EXPECT_EQ(buffer.Text(), u"ab345678");
  EXPECT_TRUE(buffer.CanUndo());
}

// Every allocation that can fail inside SetText, Replace and Undo is made to fail in turn: the
// content, the undo record and the break count stay as they were.
TEST(TextBufferTest, AllocationFailureChangesNothing) {
  // Gives each round the same starting state: a text with a CR LF, two edits and an undo record
  // for the second. Being deterministic, it lets a second buffer predict what Undo should give on
  // the first.
  auto prepare = [](CTextBuffer& b) {
    b.SetText(std::u16string(10000, u'x') + u"\r\n" + std::u16string(10000, u'y'));
    ASSERT_TRUE(b.Replace(5, 3, u"typed", CTextBuffer::EditKind::Typing));
    ASSERT_TRUE(b.Replace(20000, 0, u"\r"));
  };
  // Whatever an operation is handed is made before allocations start failing, so every failure
  // happens inside the buffer.
  static const std::u16string kNewlines(9000, u'\n');
  using Op = std::function<void(CTextBuffer&, std::u16string&)>;
  const std::pair<const char*, Op> ops[] = {
      {"SetText", [](CTextBuffer& b, std::u16string& text) { b.SetText(std::move(text)); }},
      {"Replace", [](CTextBuffer& b, std::u16string&) { b.Replace(7000, 4000, kNewlines); }},
      {"Typing", [](CTextBuffer& b,
                    std::u16string&) { b.Replace(10, 0, u"q", CTextBuffer::EditKind::Typing); }},
      {"Undo",
       [](CTextBuffer& b, std::u16string&) {
         std::int32_t p, r, i;
         b.Undo(&p, &r, &i);
       }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    int failures = 0;
    // Each round rebuilds the buffer and lets one allocation fail, the one numbered k. The loop
    // ends with the first k that the operation does not reach, so an operation making 3
    // allocations fails at k = 0, 1 and 2 and finishes at k = 3.
    for (long k = 0;; ++k) {
      CTextBuffer buffer;
      prepare(buffer);
      const std::u16string before = buffer.Text();
      const std::int64_t breaks = buffer.LineBreakCount();
      std::u16string afterUndo;
      {
        // The expected result of the undo is worked out on a twin, so the buffer under test is
        // left untouched until its operation has failed.
        CTextBuffer probe;
        prepare(probe);
        std::int32_t p, r, i;
        probe.Undo(&p, &r, &i);
        afterUndo = probe.Text();
      }
      std::u16string text(50000, u'z');
      g_failAt = k;
      try {
        op(buffer, text);
        // Disarming is needed after success as well. When 3 allocations used up k = 3, the counter
        // stands at 0, and the next allocation anywhere, even in gtest, would throw.
        g_failAt = -1;
        break;
      } catch (const std::bad_alloc&) {
        g_failAt = -1;
        ++failures;
        ASSERT_EQ(buffer.Text(), before) << "failing allocation " << k;
        ASSERT_EQ(buffer.LineBreakCount(), breaks);
        std::int32_t p, r, i;
        // The undo runs with failures switched off, so it shows that the record itself survived
        // the failed operation, not just the visible text.
        ASSERT_TRUE(buffer.Undo(&p, &r, &i));
        ASSERT_EQ(buffer.Text(), afterUndo);
      }
    }
    // Guards against an empty check: if the operation made no allocation at all, the loop would
    // end at once without having tested anything.
    EXPECT_GT(failures, 0);
  }
}

TEST(TextBufferTest, UnusedStoredTextIsReleased) {
  CTextBuffer buffer;
  const std::u16string big(1 << 20, u'p');
  buffer.SetText(std::u16string(1 << 20, u's'));
  // Kept without any clean-up, twelve rounds would store over twelve million units. The bound
  // below allows about four texts of 1,048,576 units, so replaced text has to be dropped along the
  // way.
  for (int round = 0; round < 12; ++round) {
    // Select all and paste over it, as a user pasting one big text after another.
    ASSERT_TRUE(buffer.Replace(0, buffer.Length(), big));
    ASSERT_TRUE(buffer.Replace(0, 1, u"Q"));
  }
  std::u16string expected = big;
  expected[0] = u'Q';
  EXPECT_EQ(buffer.Text(), expected);
  // The text, what the undo record still needs, and the slack before the next clean-up.
  EXPECT_LE(buffer.StoredUnits(), 4u * big.size() + 16);
  std::int32_t p, r, i;
  ASSERT_TRUE(buffer.Undo(&p, &r, &i));
  EXPECT_EQ(buffer.Text(), big);
}

// A big text set, pasted, typed over, cut down or undone, and then small edits: the buffer gives
// the big text's memory back, except what the undo record needs to bring it back.
TEST(TextBufferTest, MemoryOfABigTextIsGivenBackAfterSmallEdits) {
  using Kind = CTextBuffer::EditKind;
  // The text has 4,194,304 units and the bound is 1,048,576 bytes. Even at one byte a unit, a big
  // text still held is four times over the limit, so small allocations cannot blur the result.
  const std::u16string big(4 << 20, u'b');
  constexpr long long kBound = 1 << 20;  // bytes beyond what the buffer held before
  // Replaces the range with "abc" as one typed run: the first unit takes the place of the old text
  // and the other two follow on directly. One undo therefore brings the old text back, and the
  // buffer still has to hold it at this point.
  auto typeOver = [](CTextBuffer& b, std::int32_t from, std::int32_t to) {
    ASSERT_TRUE(b.Replace(from, to - from, u"a", Kind::Typing));
    ASSERT_TRUE(b.Replace(from + 1, 0, u"b", Kind::Typing));
    ASSERT_TRUE(b.Replace(from + 2, 0, u"c", Kind::Typing));
  };
  auto undo = [](CTextBuffer& b) {
    std::int32_t p, r, i;
    ASSERT_TRUE(b.Undo(&p, &r, &i));
  };
  struct Case {
    const char* name;
    std::function<void(CTextBuffer&)> big;    // ends holding the big text somewhere
    std::function<void(CTextBuffer&)> small;  // ends with `expected` and no use for the big text
    std::u16string expected;
  };
  const Case cases[] = {
      {"set, then set small", [&](CTextBuffer& b) { b.SetText(big); },
       [](CTextBuffer& b) { b.SetText(u"abc"); }, u"abc"},
      {"pasted, then set small", [&](CTextBuffer& b) { ASSERT_TRUE(b.Replace(0, 0, big)); },
       [](CTextBuffer& b) { b.SetText(u"abc"); }, u"abc"},
      {"set string cut short", [&](CTextBuffer&) {},
       [&](CTextBuffer& b) {
         // Shortening a string keeps its capacity, so this one has 3 units of text on storage for
         // over four million. Adopting it as it stands would hold on to all that memory.
         std::u16string cut = big;
         cut.resize(3);
         b.SetText(std::move(cut));
       },
       u"bbb"},
      {"pasted, typed over, another edit",
       [&](CTextBuffer& b) {
         ASSERT_TRUE(b.Replace(0, b.Length(), big));
         typeOver(b, 0, b.Length());
       },
       [](CTextBuffer& b) { ASSERT_TRUE(b.Replace(3, 0, u"!")); }, u"abc!"},
      {"set, typed over, another edit",
       [&](CTextBuffer& b) {
         b.SetText(big);
         typeOver(b, 0, b.Length());
       },
       [](CTextBuffer& b) { ASSERT_TRUE(b.Replace(0, 0, u"!")); }, u"!abc"},
      {"set, all but a few deleted, another edit",
       [&](CTextBuffer& b) {
         b.SetText(big);
         ASSERT_TRUE(b.Replace(2, b.Length() - 2, u""));
       },
       [](CTextBuffer& b) { ASSERT_TRUE(b.Replace(2, 0, u"c")); }, u"bbc"},
      {"pasted, undone, another edit",
       [&](CTextBuffer& b) {
         ASSERT_TRUE(b.Replace(0, b.Length(), big));
         undo(b);
       },
       [](CTextBuffer& b) { ASSERT_TRUE(b.Replace(0, 0, u"abc")); }, u"abcx"},
      {"pasted twice, typed, undone twice",
       [&](CTextBuffer& b) {
         ASSERT_TRUE(b.Replace(0, 0, big));
         ASSERT_TRUE(b.Replace(0, b.Length(), big));
       },
       [&](CTextBuffer& b) {
         // The single-level undo toggles here: the first brings the big text back and the second
         // returns to "abc". The record still refers to the big text after that, so two further
         // edits are made before the memory is measured.
         typeOver(b, 0, b.Length());
         undo(b);
         undo(b);
         ASSERT_TRUE(b.Replace(0, b.Length(), u"abc"));
         ASSERT_TRUE(b.Replace(3, 0, u"!"));
       },
       u"abc!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTextBuffer buffer;
    buffer.SetText(u"x");
    // The baseline is taken once the buffer exists with its one unit. The difference then covers
    // what the steps leave behind, and strings made and destroyed within a step cancel out.
    const long long before = g_liveBytes.load();
    c.big(buffer);
    c.small(buffer);
    EXPECT_EQ(buffer.Text(), c.expected);
    EXPECT_LE(g_liveBytes.load() - before, kBound);
  }
}

// A big text the undo record can still bring back is kept, and brought back exactly: one byte a
// unit while every unit is below 0x100, two otherwise.
TEST(TextBufferTest, UndoRecordKeepsWhatItCanBringBack) {
  // The letter b fits in one byte, while U+044B is above 0xFF and needs two, so the least that
  // must still be held is 4 MiB in the first case and 8 MiB in the second.
  for (const auto& [unit, width] : {std::pair{u'b', 1}, std::pair{u'\u044B', 2}}) {
    SCOPED_TRACE(width);
    const std::u16string big(4 << 20, unit);
    CTextBuffer buffer;
    const long long before = g_liveBytes.load();
    ASSERT_TRUE(buffer.Replace(0, 0, big));
    // This unit and the next form one typed run, so the single undo below has to go past both and
    // restore the whole big text.
    ASSERT_TRUE(buffer.Replace(0, buffer.Length(), u"a", CTextBuffer::EditKind::Typing));
    ASSERT_TRUE(buffer.Replace(1, 0, u"b", CTextBuffer::EditKind::Typing));
    EXPECT_GE(g_liveBytes.load() - before, static_cast<long long>(big.size() * width));
    std::int32_t p, r, i;
    ASSERT_TRUE(buffer.Undo(&p, &r, &i));
    EXPECT_EQ(buffer.Text(), big);
  }
}

// --- Typing and keys ----------------------------------------------------------------------------

TEST_F(EditBoxTest, TypingRaisesUserEditedOncePerChangeAndSetTextNever) {
  QSignalSpy spy(box, &CEditBox::userEdited);
  box->SetText(std::u16string(u"program text"));
  box->SetText(std::u16string());
  EXPECT_EQ(spy.count(), 0);
  QTest::keyClicks(box, "h");
  // Up to here, and with the keys that follow, six edits are counted: h, é, l, l, o and @. Alt+Q
  // adds neither text nor a signal.
  QTest::sendKeyEvent(QTest::Click, box, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
  QTest::keyClicks(box, "llo");
  // AltGr, which comes as Ctrl+Alt, types its character; Alt alone types nothing.
  QTest::sendKeyEvent(QTest::Click, box, Qt::Key_At, QStringLiteral("@"),
                      Qt::ControlModifier | Qt::AltModifier);
  QTest::sendKeyEvent(QTest::Click, box, Qt::Key_Q, QStringLiteral("q"), Qt::AltModifier);
  EXPECT_EQ(box->GetText(), u"héllo@");
  EXPECT_EQ(spy.count(), 6);
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(spy.count(), 7);
  // Keys that only move the caret change nothing.
  QTest::keyClick(box, Qt::Key_Home);
  QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(spy.count(), 7);
}

TEST_F(EditBoxTest, CtrlEnterInsertsCrLf) {
  // Both Enter keys give CR LF with Ctrl held, and Ctrl+Tab gives a tab unit. The empty key list
  // at the end shows that the box used these keys up and the parent saw none of them.
  QTest::keyClicks(box, "a");
  QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClicks(box, "b");
  QTest::keyClick(box, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(box->GetText(), u"a\r\nb\r\n\t");
  EXPECT_TRUE(parent.keys.empty());
}

TEST_F(EditBoxTest, EnterEscapeAndTabAreLeftToTheDialog) {
  box->SetText(std::u16string(u"text"));
  QSignalSpy spy(box, &CEditBox::userEdited);
  // Ctrl makes Enter a line break and Tab a tab only without Alt, and Tab only without Shift.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } keys[] = {
      {Qt::Key_Return, Qt::NoModifier},
      {Qt::Key_Enter, Qt::KeypadModifier},
      {Qt::Key_Escape, Qt::NoModifier},
      {Qt::Key_Return, Qt::ShiftModifier},
      {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier},
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier},
      {Qt::Key_Escape, Qt::ControlModifier},
  };
  std::vector<int> expected;
  // The parent must receive exactly these keys, in this order, while the box stays as it was.
  // Comparing the whole list would also show a key that was delivered twice.
  for (const auto& k : keys) {
    QTest::keyClick(box, k.key, k.mods);
    expected.push_back(k.key);
  }
  EXPECT_EQ(parent.keys, expected);
  EXPECT_EQ(box->GetText(), u"text");
  EXPECT_EQ(spy.count(), 0);
}

// The window's shortcuts get a key only where the box would not act on it: every key the box
// binds, and typed text, stay with the box; keys it leaves alone (a label's mnemonic, Escape)
// reach the shortcut.
TEST_F(EditBoxTest, ShortcutsGetOnlyTheKeysTheBoxLeavesAlone) {
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool toShortcut;
  } cases[] = {
      {Qt::Key_C, Qt::ControlModifier, false},      {Qt::Key_PageDown, Qt::ControlModifier, false},
      {Qt::Key_Delete, Qt::ControlModifier, false}, {Qt::Key_Left, Qt::AltModifier, false},
      {Qt::Key_Backspace, Qt::AltModifier, false},  {Qt::Key_A, Qt::NoModifier, false},
      {Qt::Key_N, Qt::AltModifier, true},           {Qt::Key_Escape, Qt::NoModifier, true},
  };
  for (const auto& c : cases) {
    // Reset for each case, since some of the keys edit the text, and a later case should not
    // depend on what an earlier one left.
    box->SetText(std::u16string(u"text"));
    // Lives for one round, so there is one shortcut at a time. Qt first offers a key to the
    // focused widget as a ShortcutOverride event; when the widget accepts it, the key arrives as
    // an ordinary press and the shortcut does not fire.
    QShortcut shortcut(QKeySequence(c.key | c.mods), &parent);
    QSignalSpy fired(&shortcut, &QShortcut::activated);
    QTest::keyClick(box, c.key, c.mods);
    EXPECT_EQ(fired.count(), c.toShortcut ? 1 : 0)
        << qPrintable(QKeySequence(c.key | c.mods).toString());
  }
}

struct DeleteCase {
  const char* name;
  std::u16string text;
  int key;
  bool caretAtEnd;
  std::u16string expected;
};

// A CR LF or a surrogate pair goes in one stroke, and a lone half or a lone CR goes by itself. The
// pairing looks at order: after "a\r\n\n" Backspace takes just the last LF, and Delete before
// "\n\r" leaves the CR, since LF CR is two breaks.
TEST_F(EditBoxTest, BackspaceAndDeleteTakeWholeCharacters) {
  const DeleteCase cases[] = {
      {"backspace_pair", u"a\xD83D\xDE00", Qt::Key_Backspace, true, u"a"},
      {"backspace_crlf", u"a\r\n", Qt::Key_Backspace, true, u"a"},
      {"backspace_lone_cr", u"a\r", Qt::Key_Backspace, true, u"a"},
      {"backspace_lf_after_cr_lf", u"a\r\n\n", Qt::Key_Backspace, true, u"a\r\n"},
      {"backspace_unpaired_low", u"a\xDE00", Qt::Key_Backspace, true, u"a"},
      {"delete_pair", u"\xD83D\xDE00z", Qt::Key_Delete, false, u"z"},
      {"delete_crlf", u"\r\nz", Qt::Key_Delete, false, u"z"},
      {"delete_lf_cr", u"\n\rz", Qt::Key_Delete, false, u"\rz"},
      {"delete_unpaired_high", u"\xD83Dz", Qt::Key_Delete, false, u"z"},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    box->SetText(c.text);
    QTest::keyClick(box, c.caretAtEnd ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key(c.key));
    EXPECT_EQ(box->GetText(), c.expected);
  }
}

TEST_F(EditBoxTest, ArrowsStepOverPairsAndCrLf) {
  // The pair takes units 0 and 1, the CR LF units 2 and 3, and x is unit 4. The caret starts at 0
  // after SetText, so two steps right give 2 and then 4.
  box->SetText(std::u16string(u"\xD83D\xDE00\r\nx"));
  QTest::keyClick(box, Qt::Key_Right);
  EXPECT_EQ(box->GetCaretPos(), 2);
  QTest::keyClick(box, Qt::Key_Right);
  EXPECT_EQ(box->GetCaretPos(), 4);
  QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
  std::int32_t s = 0, e = 0;
  box->GetSel(s, e);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(e, 4);
  // Without Shift, an arrow first collapses the selection to the end it points at.
  QTest::keyClick(box, Qt::Key_Right);
  EXPECT_EQ(box->GetCaretPos(), 4);
  box->SetSel(2, 5);
  QTest::keyClick(box, Qt::Key_Left);
  box->GetSel(s, e);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(e, 2);
}

TEST_F(EditBoxTest, CtrlArrowsMoveByWords) {
  // Words start at 0, 6 and 12, the CR LF is at 17 and "delta" at 19, with the end at 24. Spaces
  // belong to the word before them, even two in a row, while a line break is a stop of its own. At
  // either end a further press leaves the caret where it is.
  box->SetText(std::u16string(u"alpha beta  gamma\r\ndelta"));
  const std::int32_t forward[] = {6, 12, 17, 19, 24, 24};
  for (std::int32_t expected : forward) {
    QTest::keyClick(box, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(box->GetCaretPos(), expected);
  }
  const std::int32_t backward[] = {19, 17, 12, 6, 0, 0};
  for (std::int32_t expected : backward) {
    QTest::keyClick(box, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(box->GetCaretPos(), expected);
  }
}

TEST_F(EditBoxTest, HomeEndAndShiftSelectWithinTheLine) {
  box->SetText(std::u16string(u"first\r\nsecond line\r\nthird"));
  QTest::keyClick(box, Qt::Key_Down);
  // The anchor is now 8, one unit into "second line", which starts at 7. It stays there through
  // the Shift keys, so End selects 8 to 18 and Home turns the selection round to 7 to 8.
  QTest::keyClick(box, Qt::Key_Right);
  QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
  std::int32_t s = 0, e = 0;
  box->GetSel(s, e);
  EXPECT_EQ(box->GetTextRange(s, e), u"econd line");
  QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
  box->GetSel(s, e);
  EXPECT_EQ(box->GetTextRange(s, e), u"s");
  QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  box->GetSel(s, e);
  EXPECT_EQ(box->GetTextRange(s, e), u"econd line\r\nthird");
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  box->GetSel(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, box->GetTextLength());
}

TEST_F(EditBoxTest, UndoTakesTheTypedRunAndASecondUndoRedoesIt) {
  QSignalSpy spy(box, &CEditBox::userEdited);
  box->SetText(std::u16string(u"start "));
  QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(box, "abc");
  EXPECT_EQ(box->GetText(), u"start abc");
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box->GetText(), u"start ");
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box->GetText(), u"start abc");
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box->GetText(), u"start abc");
  // An undo is a change made by the user and raises the signal like typing does: three letters,
  // two undos, two backspaces and one more undo make 8. Neither SetText call adds to the sum.
  EXPECT_EQ(spy.count(), 3 + 2 + 2 + 1);
  // SetText forgets the record.
  box->SetText(std::u16string(u"new"));
  EXPECT_FALSE(box->CanUndo());
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box->GetText(), u"new");
}

TEST_F(EditBoxTest, TypingOverASelectionUndoesToTheSelectedText) {
  box->SetText(std::u16string(u"keep REPLACE keep"));
  // Units 5 to 12 are the word REPLACE. The first typed letter removes it and the second joins the
  // same run, so a single undo brings the word back.
  box->SetSel(5, 12);
  QTest::keyClicks(box, "xy");
  EXPECT_EQ(box->GetText(), u"keep xy keep");
  QTest::keyClick(box, Qt::Key_Backspace, Qt::AltModifier);
  EXPECT_EQ(box->GetText(), u"keep REPLACE keep");
}

// --- Clipboard ---------------------------------------------------------------------------------

// A paste of a long text shows the wait cursor while the box takes it; a short one does not.
TEST_F(EditBoxTest, PasteOfALongTextShowsTheWaitCursor) {
  // Three lengths: a short one and the two on either side of the threshold. The limit itself
  // already counts as long, one unit less does not.
  for (const std::int64_t units :
       {std::int64_t{5}, CEditBox::kLongWorkUnits - 1, CEditBox::kLongWorkUnits}) {
    box->SetText(std::u16string());
    QGuiApplication::clipboard()->setText(QString(static_cast<qsizetype>(units), u'x'));
    // Tells three outcomes apart: -2 if the signal was not raised, -1 if it was raised with no
    // override cursor set, and otherwise the shape of the cursor.
    int during = -2;
    // The signal is raised while the paste is still under way, which makes it the moment to see
    // the cursor. By the time keyClick returns, the box has to have put it back.
    const auto seen = QObject::connect(box, &CEditBox::userEdited, [&] {
      const QCursor* c = QGuiApplication::overrideCursor();
      during = c != nullptr ? c->shape() : -1;
    });
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // The lambda refers to a local of this round, so it must not be left connected when the next
    // round edits the box.
    QObject::disconnect(seen);
    EXPECT_EQ(box->GetTextLength(), units);
    EXPECT_EQ(during, units >= CEditBox::kLongWorkUnits ? Qt::WaitCursor : -1) << units;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << units;
  }
}

TEST_F(EditBoxTest, CopyAndPasteAreExact) {
  const std::u16string text = u"a\rb\r\nc\nd\xD83D\xDE00 \xD83D tail";
  box->SetText(text);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Q(text));
  box->SetText(std::u16string());
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->GetText(), text);
  // Shift+Insert pastes again, Ctrl+Insert copies, Shift+Delete cuts.
  QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(box->GetText(), text + text);
  // Other content goes onto the clipboard first, so that the copy checked next cannot pass on what
  // was left there before.
  QGuiApplication::clipboard()->setText(QStringLiteral("other"));
  box->SetSel(0, 2);
  QTest::keyClick(box, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\r"));
  QTest::keyClick(box, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(box->GetText(), text.substr(2) + text);
  QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);  // nothing selected: nothing happens
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\r"));
}

TEST_F(EditBoxTest, PasteInsertsWhatTheClipboardGives) {
  QGuiApplication::clipboard()->setText(QStringLiteral("line1\nline2"));
  QSignalSpy spy(box, &CEditBox::userEdited);
  // The lone LF stays a lone LF, with no CR added, and the whole paste raises one signal however
  // many units it brings.
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->GetText(), u"line1\nline2");
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(EditBoxTest, ContextMenuEnablesWhatApplies) {
  box->SetText(std::u16string(u"some text"));
  box->SetSel(0, 4);
  QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  QStringList enabled;
  // Queued before the menu opens, because the menu runs its own event loop inside the context menu
  // event and sendEvent comes back after it closes. The timer fires within that loop, reads the
  // entries, triggers Delete and closes the menu; without the close the test would hang.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isEnabled()) enabled << a->text();
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("&Delete")) a->trigger();
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10),
                          box->viewport()->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(box->viewport(), &event);
  // Undo is absent from the enabled entries, since SetText left nothing to undo.
  EXPECT_EQ(enabled, (QStringList{"Cu&t", "&Copy", "&Paste", "&Delete", "Select &All"}));
  EXPECT_EQ(box->GetText(), u" text");
}

// --- Mouse and focus ---------------------------------------------------------------------------

TEST_F(EditBoxTest, MouseClickDragShiftClickAndDoubleClick) {
  box->SetText(std::u16string(u"alpha beta gamma"));
  QWidget* vp = box->viewport();
  // CharRect answers in the box's coordinates and the mouse events go to the viewport, so the
  // viewport's offset has to be taken off.
  QPoint atBeta = box->CharRect(7).center() - vp->geometry().topLeft();
  QPoint atGamma = box->CharRect(13).center() - vp->geometry().topLeft();
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, atBeta);
  std::int32_t s = 0, e = 0;
  box->GetSel(s, e);
  EXPECT_EQ(s, e);
  EXPECT_TRUE(s == 7 || s == 8);
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, atGamma);
  box->GetSel(s, e);
  EXPECT_LT(s, e);
  EXPECT_EQ(box->GetTextRange(s, e).substr(0, 3), u"eta");
  QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, atBeta);
  box->GetSel(s, e);
  EXPECT_EQ(box->GetTextRange(s, e), u"beta ");
  // Dragging on from a double-click takes whole words.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, atBeta);
  QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, atBeta);
  QTest::mouseMove(vp, atGamma);
  box->GetSel(s, e);
  EXPECT_EQ(box->GetTextRange(s, e), u"beta gamma");
  QTest::mouseMove(vp, box->CharRect(1).center() - vp->geometry().topLeft());
  box->GetSel(s, e);
  EXPECT_EQ(box->GetTextRange(s, e), u"alpha beta ");
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, atGamma);
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier,
                    box->CharRect(0).topLeft() - vp->geometry().topLeft() + QPoint(0, 2));
  QTest::mouseMove(vp, atGamma);
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, atGamma);
  box->GetSel(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_GE(e, 12);
}

TEST_F(EditBoxTest, TabFocusSelectsAllAndAClickDoesNot) {
  auto* second = new CEditBox(&parent);
  second->setGeometry(10, 170, 200, 25);
  second->show();
  second->SetText(std::u16string(u"second box"));
  box->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(box->hasFocus());
  // Arriving by Tab selects all 10 units. Focus then goes back to the first box, so that the click
  // below is again what gives the second box its focus, this time leaving an empty selection.
  QTest::keyClick(box, Qt::Key_Tab);
  ASSERT_TRUE(second->hasFocus());
  std::int32_t s = 0, e = 0;
  second->GetSel(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 10);
  QTest::keyClick(second, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(box->hasFocus());
  QTest::mouseClick(second->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_TRUE(second->hasFocus());
  second->GetSel(s, e);
  EXPECT_EQ(s, e);
}

TEST_F(EditBoxTest, LabelMnemonicFocusSelectsAll) {
  auto* label = new QLabel(QStringLiteral("Te&xt:"), &parent);
  label->setBuddy(box);
  label->show();
  auto* other = new QWidget(&parent);
  other->setFocusPolicy(Qt::StrongFocus);
  other->show();
  // Takes the focus away from the box, which the fixture gave it. Otherwise the mnemonic would
  // have no focus change to make, and nothing would be selected.
  other->setFocus();
  box->SetText(std::u16string(u"abc"));
  QTest::keyClick(&parent, Qt::Key_X, Qt::AltModifier);
  ASSERT_TRUE(box->hasFocus());
  std::int32_t s = 0, e = 0;
  box->GetSel(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 3);
}

// --- Wrapping ----------------------------------------------------------------------------------

TEST_F(EditBoxTest, WrappingAddsNothingAndTheLinesTileTheText) {
  std::u16string base64;
  for (int i = 0; i < 3000; ++i) base64 += u"QUJDRA=="[i % 8];
  const std::u16string texts[] = {
      base64,
      u"words of several lengths wrap at spaces where they can, "
      u"and a verylongwordwithoutanyspacesatallwrapsanywhereinsideitself\r\nnext\rline\n\n",
      u"\t tabs\tand  double  spaces \xD83D\xDE00 pairs \xD83D unpaired",
      std::u16string(20000, u'\x200B'),
      u"Съешь же ещё этих мягких французских булок 我能吞下玻璃而不伤身体 "
      u"ΞεσκεπάζωτὴνψυχοφθόραβδελυγμίαΞεσκεπάζωτὴνψυχοφθόραβδελυγμία",
      std::u16string(3000, u' ') + u"after many spaces",
  };
  // The order mixes narrowing and widening, so the lines get laid out again in both directions
  // over the same text. At 37 pixels, lines break almost anywhere.
  const int widths[] = {560, 300, 120, 37, 800};
  for (const std::u16string& text : texts) {
    box->SetText(text);
    for (int w : widths) {
      box->resize(w, 150);
      box->repaint();
      ASSERT_EQ(box->GetText(), text);
      std::int32_t count = box->GetLineCount();
      // Follows the text along the lines. Each line has to start where the one before ended, plus
      // its hard break: 2 units for CR LF, 1 for a lone CR or LF, 0 for a wrap. In "a\r\nb" the
      // first line is 0 to 1 and the next starts at 3. Reaching the text's length at the end shows
      // that no unit was lost or shown twice.
      std::int32_t pos = 0;
      for (std::int32_t line = 0; line < count; ++line) {
        ASSERT_EQ(box->LineIndex(line), pos) << "width " << w << " line " << line;
        std::int32_t end = box->LineEnd(line);
        ASSERT_GE(end, pos);
        pos = end;
        // A hard break follows the drawn part; a wrap continues right there.
        if (pos < std::int32_t(text.size()) && (text[pos] == u'\r' || text[pos] == u'\n'))
          pos +=
              (text[pos] == u'\r' && pos + 1 < std::int32_t(text.size()) && text[pos + 1] == u'\n')
                  ? 2
                  : 1;
      }
      EXPECT_EQ(pos, std::int32_t(text.size())) << "width " << w;
      EXPECT_EQ(box->GetLineCount(), count);  // exact once laid out to the end
      if (w <= 300 && text.size() > 1000) {
        EXPECT_GT(count, 2);
      }
    }
  }
}

// After edits anywhere the lines are those a fresh layout of the same text gives.
TEST_F(EditBoxTest, LinesAfterEditsMatchAFreshLayout) {
  std::u16string text;
  std::mt19937 rng(99);
  // Each row is padded with zeros to 12 units and used as a pointer, so appending stops at the
  // first zero and adds the piece alone.
  const char16_t pieces[][12] = {u"QUJDRA", u"word ", u"\r\n", u"\r",
                                 u"\n",     u"  ",    u"\t",   u"WWWWWWWW"};
  for (int i = 0; i < 4000; ++i) text += pieces[rng() % std::size(pieces)];
  box->SetText(text);
  CEditBox fresh(&parent);
  fresh.setGeometry(box->geometry());
  fresh.show();
  // One step in three types four characters with the keyboard, and the others replace up to 39
  // units through ReplaceRange. The plain string follows each change and is what the fresh box is
  // given.
  for (int step = 0; step < 60; ++step) {
    std::int32_t len = box->GetTextLength();
    std::int32_t pos = static_cast<std::int32_t>(rng() % (len + 1));
    if (step % 3 == 0) {
      box->SetSel(pos, pos);
      QTest::keyClicks(box, "ab c");
      text.insert(static_cast<std::size_t>(pos), u"ab c");
    } else {
      std::int32_t to = std::min(len, pos + static_cast<std::int32_t>(rng() % 40));
      const char16_t* ins = pieces[rng() % std::size(pieces)];
      ASSERT_TRUE(box->ReplaceRange(pos, to, ins));
      text.replace(static_cast<std::size_t>(pos), static_cast<std::size_t>(to - pos), ins);
    }
    // Look at the lines around the edit first, as the view does, then at all of them.
    box->repaint();
    // Asking about the edited place first leaves the box's layout part old and part new. An error
    // in joining the two would be missed if each step went straight to a layout of the whole text.
    box->LineFromChar(pos);
    ASSERT_EQ(box->GetText(), text);
    fresh.SetText(text);
    std::int32_t count = fresh.GetLineCount();
    // Asking for the line of the last position takes the layout to the end of the text, so the
    // count read afterwards is final. The edited box is treated the same way before the two are
    // compared.
    fresh.LineFromChar(std::int32_t(text.size()));
    count = fresh.GetLineCount();
    box->LineFromChar(std::int32_t(text.size()));
    ASSERT_EQ(box->GetLineCount(), count) << "step " << step;
    for (std::int32_t line = 0; line < count; ++line)
      ASSERT_EQ(box->LineIndex(line), fresh.LineIndex(line)) << "step " << step << " line " << line;
  }
}

// The view finds its lines from a line start shortly before them; they are the lines laid out
// from the top of the text: on one unbroken line (which starts a line at each seam), on lines
// longer than the seam window, with a break just inside and just outside the window before a
// seam, with a CR LF and a surrogate pair across a seam, and at an end that is a seam's place.
TEST_F(EditBoxTest, LinesFoundLocallyAreTheLinesFromTheTop) {
  using vellum::editbox::CAdvances;
  using vellum::editbox::CLayout;
  constexpr std::int32_t kSeam = CLayout::kSeamEvery;
  std::u16string base64;
  for (std::int32_t i = 0; i < 3 * kSeam + 5; ++i) base64 += u"QUJDRA=="[i % 8];
  std::u16string longLines;
  while (longLines.size() < 3u * kSeam) longLines += std::u16string(9000, u'w') + u" x\r\n";
  std::u16string inside = base64.substr(0, 2 * kSeam);
  inside[kSeam - 100] = u'\n';
  std::u16string outside = inside;
  // Starts from the text with a break 100 units before the seam and undoes that one. The new break
  // is put one unit beyond the window, where it must no longer affect the seam.
  outside[kSeam - 100] = u'Q';
  outside[kSeam - CLayout::kSeamWindow - 1] = u'\r';
  std::u16string pairs = base64.substr(0, 2 * kSeam + 7);
  // Puts a CR LF across the first seam and a surrogate pair across the second. The first has a
  // break right before it and is not required to start a line; the second is.
  pairs[kSeam - 1] = u'\r';
  pairs[kSeam] = u'\n';
  pairs[2 * kSeam - 1] = 0xD83D;
  pairs[2 * kSeam] = 0xDE00;
  enum { kBase64, kLongLines, kInside, kOutside, kPairs, kEndAtSeam };
  const std::u16string texts[] = {base64,  longLines, inside,
                                  outside, pairs,     base64.substr(0, 2 * kSeam)};
  CAdvances advances;
  advances.SetFont(box->font());
  for (int t = kBase64; t <= kEndAtSeam; ++t) {
    const std::u16string& text = texts[t];
    CTextBuffer buffer;
    buffer.SetText(text);
    CLayout layout(buffer, advances);
    layout.Reset(300 * 64);
    // The reference: lines laid out one after another from position 0, each starting at the `next`
    // of the one before, until one says it is the last. Everything found locally below is compared
    // with this list.
    std::vector<vellum::editbox::SLine> lines{layout.LineAt(0)};
    while (!lines.back().last) lines.push_back(layout.LineAt(lines.back().next));
    const auto length = static_cast<std::int32_t>(text.size());
    ASSERT_EQ(lines.back().next, length);
    // A line starts at a seam only where the window before it has no break; elsewhere a wrap
    // comes only where the next character does not fit.
    for (std::int32_t k = kSeam; k < length; k += kSeam) {
      const bool seam = t != kInside && t != kLongLines && !(t == kPairs && k == kSeam);
      const bool starts =
          std::any_of(lines.begin(), lines.end(), [k](const auto& l) { return l.start == k; });
      if (seam) {
        EXPECT_TRUE(starts) << "seam " << k << " text " << t;
      }
    }
    // With a break inside the window the seam starts no line, so each wrap in this text has to
    // come from the width. The character after the line's end, added at the line's current x, must
    // go past the layout's width.
    if (t == kInside) {
      for (const auto& l : lines) {
        if (l.last || l.HardBreak() || l.next == 0) continue;
        std::int32_t units = 1;
        const std::int32_t x = layout.XOf(l, l.end);
        EXPECT_GT(x + layout.AdvanceAt(l.end, x, &units), layout.Width()) << "line at " << l.start;
      }
    }
    // Takes both ends of the text, a regular sample, and the two units either side of each seam,
    // where an answer found locally is most likely to differ from one found from the top.
    std::vector<std::int32_t> probes{0, length, length - 1};
    for (std::int32_t p = 0; p < length; p += 997) probes.push_back(p);
    for (std::int32_t k = kSeam; k < length; k += kSeam)
      for (std::int32_t d = -2; d <= 2; ++d) probes.push_back(std::clamp(k + d, 0, length));
    for (std::int32_t p : probes) {
      // Finds the first line that starts after p and steps back one, which gives the last line
      // starting at or before p. With starts 0, 40 and 80, position 40 gives the line at 40 and
      // position 39 the line at 0. The first line starts at 0, so there is always one to step back
      // to.
      auto it = std::upper_bound(lines.begin(), lines.end(), p,
                                 [](std::int32_t pos, const auto& l) { return pos < l.start; });
      const auto& want = *(it - 1);
      const vellum::editbox::SLine got = layout.LineContaining(p);
      ASSERT_EQ(got.start, want.start) << "pos " << p;
      ASSERT_EQ(got.next, want.next) << "pos " << p;
      const std::size_t index = static_cast<std::size_t>(it - lines.begin()) - 1;
      // The first line has none before it, so LineBefore is asked from the second line onwards.
      if (index > 0) {
        ASSERT_EQ(layout.LineBefore(got).start, lines[index - 1].start);
      }
      ASSERT_EQ(layout.IndexOf(p), static_cast<std::int32_t>(index)) << "pos " << p;
    }
  }
}

TEST_F(EditBoxTest, UpDownAndPageKeysStayWithinTheText) {
  std::u16string text;
  // Forty lines of 8 units each, 320 in all. The text ends in a break, so the caret can stand on
  // one more, empty line at the very end.
  for (int i = 0; i < 40; ++i) text += u"line " + std::u16string(1, u'A' + i % 26) + u"\r\n";
  box->SetText(text);
  QTest::keyClick(box, Qt::Key_Right);
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(box->GetCaretPos(), 1);  // nothing above the first line
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->GetCaretPos(), 9);  // "line A\r\n" is 8 units; same column below
  QTest::keyClick(box, Qt::Key_PageDown);
  std::int32_t line = box->LineFromChar(box->GetCaretPos());
  EXPECT_GT(line, 3);
  EXPECT_GE(line, box->GetFirstVisibleLine());
  EXPECT_GT(box->GetFirstVisibleLine(), 0);
  QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(box->GetCaretPos(), std::int32_t(text.size()));
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->GetCaretPos(), std::int32_t(text.size()));
  // Four presses are more than this text needs at the box's height, so the last of them also check
  // that paging stops at the first line.
  QTest::keyClick(box, Qt::Key_PageUp);
  QTest::keyClick(box, Qt::Key_PageUp);
  QTest::keyClick(box, Qt::Key_PageUp);
  QTest::keyClick(box, Qt::Key_PageUp);
  EXPECT_EQ(box->LineFromChar(box->GetCaretPos()), 0);
  EXPECT_EQ(box->GetFirstVisibleLine(), 0);
}

TEST_F(EditBoxTest, EndStaysOnTheWrappedLine) {
  box->SetText(std::u16string(500, u'A'));
  box->repaint();
  ASSERT_GT(box->GetLineCount(), 2);
  // This offset is both the end of the first line and the start of the second. The box has to
  // remember which of the two the caret is showing, since the position alone cannot tell.
  const std::int32_t wrap = box->LineIndex(1);
  QTest::keyClick(box, Qt::Key_End);
  EXPECT_EQ(box->GetCaretPos(), wrap);
  // The caret shows at the end of the first line, so Home goes back to its start.
  QTest::keyClick(box, Qt::Key_Home);
  EXPECT_EQ(box->GetCaretPos(), 0);
  // Stepping right from the wrap puts the caret plainly on the second line, so this time Home goes
  // to the wrap offset and not to 0.
  QTest::keyClick(box, Qt::Key_End);
  QTest::keyClick(box, Qt::Key_Right);
  QTest::keyClick(box, Qt::Key_Home);
  EXPECT_EQ(box->GetCaretPos(), wrap);
}

TEST_F(EditBoxTest, WordWrapBreaksAfterSpaces) {
  box->resize(200, 150);
  box->SetText(std::u16string(u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk"));
  box->repaint();
  ASSERT_GT(box->GetLineCount(), 1);
  for (std::int32_t line = 1; line < box->GetLineCount(); ++line) {
    std::int32_t start = box->LineIndex(line);
    // Every line here begins because of a wrap, as the text has no breaks. The unit before each
    // start must be a space, meaning the space stays on the line it ends and no word is cut.
    EXPECT_EQ(box->GetTextRange(start - 1, start), u" ") << "line " << line;
  }
}

TEST_F(EditBoxTest, FontChangeLaysOutAgain) {
  box->SetText(std::u16string(2000, u'W'));
  box->repaint();
  std::int32_t before = box->GetLineCount();
  QFont big = box->font();
  big.setPointSizeF(big.pointSizeF() * 2);
  box->setFont(big);
  box->repaint();
  // Doubling the font size makes each W about twice as wide and so gives about twice the lines.
  // Asking for half as many again leaves room for rounding, yet still fails if the old layout is
  // kept.
  EXPECT_GT(box->GetLineCount(), before * 3 / 2);
  EXPECT_EQ(box->GetText(), std::u16string(2000, u'W'));
}

TEST_F(EditBoxTest, LongLineScrollsToTheEndAndTakesKeys) {
  std::u16string text(2'000'000, u'A');
  // Passes a copy and keeps `text` as the model, which the typed letters are added to below.
  box->SetText(std::u16string(text));
  QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(box->GetCaretPos(), 2'000'000);
  std::int32_t caretLine = box->LineFromChar(2'000'000);
  EXPECT_GT(box->GetFirstVisibleLine(), 1000);
  EXPECT_GE(caretLine, box->GetFirstVisibleLine());
  // The height divided by the font height is about how many lines fit into the box. The caret's
  // line has to be less than that many below the first visible one, so it is on view.
  EXPECT_LT(caretLine - box->GetFirstVisibleLine(), 150 / QFontMetrics(box->font()).height());
  EXPECT_EQ(box->GetLineCount(), caretLine + 1);
  QTest::keyClicks(box, "z");
  QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClicks(box, "y");
  text = u"y" + text + u"z";
  EXPECT_EQ(box->GetText(), text);
  EXPECT_EQ(box->GetFirstVisibleLine(), 0);
}

TEST_F(EditBoxTest, ScrollBarIsVerticalOnlyAndFollowsTheCaret) {
  EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  box->SetText(u"short");
  EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
  box->SetText(std::u16string(200000, u'B'));
  QScrollBar* bar = box->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 100);
  QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The bar counts in lines: the maximum is the first visible line when scrolled right down, and a
  // page more reaches the line count. A text that fits entirely therefore has a maximum of 0.
  EXPECT_EQ(bar->maximum() + bar->pageStep(), box->GetLineCount());
  EXPECT_EQ(box->GetFirstVisibleLine(), bar->value());
  // Dragging the bar moves the view, not the caret.
  bar->setValue(10);
  EXPECT_EQ(box->GetFirstVisibleLine(), 10);
  EXPECT_EQ(box->GetCaretPos(), 200000);
  QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(EditBoxTest, WheelScrollsByLines) {
  std::u16string text;
  for (int i = 0; i < 100; ++i) text += u"line\r\n";
  box->SetText(text);
  QPoint at(20, 20);
  // An angle of -120 is one notch of an ordinary wheel turned down, and the view should move by
  // the number of lines the application sets for a notch.
  QWheelEvent down(at, box->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(box->viewport(), &down);
  EXPECT_EQ(box->GetFirstVisibleLine(), QApplication::wheelScrollLines());
  EXPECT_EQ(box->GetCaretPos(), 0);
}

// Before the text has been laid out to its end, the range counts at least one line per hard line
// break still ahead.
TEST_F(EditBoxTest, ScrollRangeCountsTheLineBreaksNotLaidOutYet) {
  std::u16string text(200000, u'L');
  for (int i = 0; i < 100000; ++i) text += u"ab\r\n";
  box->SetText(text);
  QScrollBar* bar = box->verticalScrollBar();
  // Must be read ahead of GetLineCount, which lays the text out to its end and makes the range
  // exact. The 100,000 breaks mean at least 100,001 lines, counting the empty one after the last
  // break.
  EXPECT_GE(bar->maximum() + bar->pageStep(), 100001);
  const std::int32_t exact = box->GetLineCount();
  EXPECT_GE(exact, 100001);
  EXPECT_EQ(bar->maximum() + bar->pageStep(), exact);
}

// --- Input methods -----------------------------------------------------------------------------

TEST_F(EditBoxTest, InputMethodCommitIsAUserEditAndPreeditIsNot) {
  QSignalSpy spy(box, &CEditBox::userEdited);
  // Composition text is still provisional: it must appear neither in the stored text nor as an
  // edit. The commit that follows puts in its one character and raises one signal.
  QInputMethodEvent preedit(QStringLiteral("ni"), {});
  QApplication::sendEvent(box, &preedit);
  EXPECT_EQ(box->GetText(), u"");
  EXPECT_EQ(spy.count(), 0);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("你"));
  QApplication::sendEvent(box, &commit);
  EXPECT_EQ(box->GetText(), u"你");
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(box->inputMethodQuery(Qt::ImEnabled).toBool());
  EXPECT_EQ(box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
  EXPECT_EQ(box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("你"));
}

// --- Accessibility -----------------------------------------------------------------------------

TEST_F(EditBoxTest, AccessibleTextAndEditableText) {
  box->SetText(std::u16string(u"one\r\ntwo"));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::EditableText);
  QAccessible::State state = iface->state();
  EXPECT_TRUE(state.multiLine);
  EXPECT_TRUE(state.editable);
  EXPECT_TRUE(state.focusable);
  EXPECT_TRUE(state.focused);
  QAccessibleTextInterface* text = iface->textInterface();
  ASSERT_NE(text, nullptr);
  // Offsets here are the box's own 16-bit units, with the CR LF at 3 and 4, which gives 8 in all.
  // Reading by character still returns those two units together.
  EXPECT_EQ(text->characterCount(), 8);
  EXPECT_EQ(text->text(0, 8), QStringLiteral("one\r\ntwo"));
  int s = 0, e = 0;
  EXPECT_EQ(text->textAtOffset(5, QAccessible::WordBoundary, &s, &e), QStringLiteral("two"));
  EXPECT_EQ(text->textAtOffset(3, QAccessible::CharBoundary, &s, &e), QStringLiteral("\r\n"));
  struct Boundary {
    int offset;
    QAccessible::TextBoundaryType type;
    const char* at;
  } boundaries[] = {
      {1, QAccessible::ParagraphBoundary, "one\r\n"},
      {4, QAccessible::ParagraphBoundary, "one\r\n"},
      {6, QAccessible::ParagraphBoundary, "two"},
      {1, QAccessible::LineBoundary, "one\r\n"},
      {6, QAccessible::LineBoundary, "two"},
      {0, QAccessible::NoBoundary, "one\r\ntwo"},
      {8, QAccessible::CharBoundary, ""},
      // The end of the text, where the caret stands after typing, and offsets past either end.
      {8, QAccessible::LineBoundary, "two"},
      {8, QAccessible::WordBoundary, "two"},
      {8, QAccessible::ParagraphBoundary, "two"},
      {INT_MAX, QAccessible::LineBoundary, "two"},
      {INT_MIN, QAccessible::WordBoundary, "one"},
  };
  for (const Boundary& b : boundaries)
    EXPECT_EQ(text->textAtOffset(b.offset, b.type, &s, &e), QString::fromUtf8(b.at))
        << b.offset << " " << b.type;
  // Between the two words the line break counts as a word of its own, so it is both what follows
  // "one" and what precedes "two".
  EXPECT_EQ(text->textAfterOffset(1, QAccessible::WordBoundary, &s, &e), QStringLiteral("\r\n"));
  EXPECT_EQ(text->textBeforeOffset(6, QAccessible::WordBoundary, &s, &e), QStringLiteral("\r\n"));
  EXPECT_EQ(s, 3);
  text->setSelection(0, 1, 3);
  std::int32_t a = 0, b = 0;
  box->GetSel(a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(text->cursorPosition(), 3);
  EXPECT_EQ(text->selectionCount(), 1);
  QRect r = text->characterRect(0);
  EXPECT_FALSE(r.isEmpty());
  // Converting an offset to a rectangle and its centre back to an offset must agree, so both calls
  // have to work in the same coordinates.
  EXPECT_EQ(text->offsetAtPoint(r.center()), 0);

  QSignalSpy spy(box, &CEditBox::userEdited);
  QAccessibleEditableTextInterface* edit = iface->editableTextInterface();
  ASSERT_NE(edit, nullptr);
  edit->insertText(3, QStringLiteral("!"));
  EXPECT_EQ(box->GetText(), u"one!\r\ntwo");
  edit->deleteText(0, 1);
  edit->replaceText(0, 3, QStringLiteral("ONE"));
  EXPECT_EQ(box->GetText(), u"ONE\r\ntwo");
  // Edits made through an assistive tool count as the user's own and raise the signal: one each
  // for the insertion, the deletion and the replacement.
  EXPECT_EQ(spy.count(), 3);
  // Edits that change nothing are no edits.
  edit->deleteText(2, 2);
  edit->insertText(1, QString());
  EXPECT_EQ(spy.count(), 3);
}

// One format: the run at every offset covers the whole text, so a reader stops nowhere inside it.
TEST_F(EditBoxTest, AccessibleAttributeRunHoldsEveryOffset) {
  box->SetText(std::u16string(u"abc\r\nxyz"));
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(box)->textInterface();
  for (int offset = 0; offset < 8; ++offset) {
    // Starting at -1, which no correct answer uses, shows up a call that returns without filling
    // them in.
    int s = -1, e = -1;
    text->attributes(offset, &s, &e);
    EXPECT_EQ(s, 0) << offset;
    EXPECT_EQ(e, 8) << offset;
  }
}

// The selection shows only in the focused box, and only there is it reported.
TEST_F(EditBoxTest, AccessibleSelectionOnlyWhileFocused) {
  box->SetText(std::u16string(u"abc"));
  box->SelectAll();
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(box)->textInterface();
  EXPECT_EQ(text->selectionCount(), 1);
  auto* other = new QLineEdit(&parent);
  other->show();
  other->setFocus();
  ASSERT_FALSE(box->hasFocus());
  // Losing the focus hides the selection from the reader without discarding it. The count and both
  // ends read 0 meanwhile, and all 3 units are reported again once the box has the focus back.
  EXPECT_EQ(text->selectionCount(), 0);
  int s = -1, e = -1;
  text->selection(0, &s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);
  box->setFocus();
  text->selection(0, &s, &e);
  EXPECT_EQ(e - s, 3);
}

TEST_F(EditBoxTest, AccessibleNameComesFromTheBuddyLabel) {
  auto* label = new QLabel(QStringLiteral("&Base 64 string:"), &parent);
  label->setBuddy(box);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
  ASSERT_NE(iface, nullptr);
  // The ampersand marks the label's mnemonic and must not be read out as part of the name.
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Base 64 string:"));
}

}  // namespace

}  // namespace vellum::test

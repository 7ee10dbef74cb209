// The program's window read back from Qt's widgets.
#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include <cstdio>
#include <limits>

#include "app/program_icon.h"
#include "platform/gui/qt_access.h"
#include "testing/program/form_look.h"

namespace qelvaro::testing {
namespace {

using gui::NativeWidget;

void ScrollBars(const QAbstractScrollArea* area, std::set<std::string>& look) {
  if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) look.insert("horizontal scroll bar");
  if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) look.insert("vertical scroll bar");
}

// Loads the program's PNG and compares its pixels with the window icon drawn at 128 by 128. A PNG
// that fails to load, or is not exactly that size, gives false.
bool ShowsTheProgramsIcon(const QWidget* w) {
  const Bytes png = ProgramIcon();
  QImage icon;
  if (!icon.loadFromData(png.udata(), static_cast<int>(png.size()), "PNG") ||
      icon.size() != QSize(128, 128)) {
    return false;
  }
  // Both sides are converted to premultiplied ARGB32 first, so a difference of pixel format alone
  // cannot make equal pictures unequal; an icon scaled from another image differs in pixels and
  // gives false.
  return w->windowIcon().pixmap(128, 128).toImage().convertToFormat(
             QImage::Format_ARGB32_Premultiplied) ==
         icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The application font, which has the Chinese glyphs: 12 pixels of
// WenQuanYi.
bool TheProgramsFont(const QFont& font) {
  // Needs three things at once. The size must be set in pixels as exactly 12; a font sized in
  // points has a pixelSize of -1 and fails. The resolved family, not the requested one, must
  // contain WenQuanYi. The metrics must hold a glyph for a Chinese character.
  return font.pixelSize() == 12 && QFontInfo(font).family().contains("WenQuanYi") &&
         QFontMetrics(font).inFont(QChar(u'歌'));
}

void LabelLook(const QLabel* label, std::set<std::string>& look) {
  if (label->alignment() & Qt::AlignVCenter) look.insert("vertically centred");
  // Only a horizontal part that is exactly AlignLeft on a label that does not wrap counts. A
  // wrapping left-aligned label, or one aligned left and justified, gets no word.
  if ((label->alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignLeft && !label->wordWrap()) {
    look.insert("left-aligned");
  }
  // Any frame shape other than NoFrame is recorded with the same word the line and text boxes use.
  if (label->frameShape() != QFrame::NoFrame) look.insert("sunken border");
}

void LineLook(const QLineEdit* line, std::set<std::string>& look) {
  if (line->hasFrame()) look.insert("sunken border");
  if (line->isReadOnly()) look.insert("read-only");
  // Every echo mode but Normal counts, NoEcho and PasswordEchoOnEdit as well as Password.
  if (line->echoMode() != QLineEdit::Normal) look.insert("password");
  // Only a limit of exactly the largest int counts as none; any smaller maxLength leaves the word
  // out.
  if (line->maxLength() == std::numeric_limits<int>::max()) look.insert("no length limit");
  // Always recorded, since a single-line QLineEdit scrolls its text horizontally rather than
  // wrapping it.
  look.insert("scrolls sideways");
}

void TextLook(const QPlainTextEdit* text, const QWidget* window, std::set<std::string>& look) {
  // Both words hold for every QPlainTextEdit, which always takes several lines and has no maximum
  // length.
  look.insert("multi-line");
  look.insert("no length limit");
  if (text->frameShape() != QFrame::NoFrame) look.insert("sunken border");
  if (text->isReadOnly()) look.insert("read-only");
  if (text->lineWrapMode() == QPlainTextEdit::WidgetWidth) look.insert("wraps at its width");
  if (text->lineWrapMode() == QPlainTextEdit::NoWrap) look.insert("scrolls sideways");
  if (text->textInteractionFlags() & Qt::TextSelectableByMouse) look.insert("selectable by mouse");
  ScrollBars(text, look);
  // The Base colour comes from the group that matches the enabled state, because a disabled editor
  // draws with the Disabled group. That colour is then compared with pure white and with the
  // top-level window's Window colour.
  const QColor base = text->palette().color(
      text->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Base);
  if (base == QColor(Qt::white)) look.insert("white background");
  if (base == window->palette().color(QPalette::Window)) look.insert("window-coloured background");
}

void ListLook(const QTreeView* list, std::set<std::string>& look) {
  if (list->selectionMode() == QAbstractItemView::SingleSelection) look.insert("single selection");
  if (list->isSortingEnabled()) look.insert("sorted");
  if (list->frameShape() != QFrame::NoFrame) look.insert("sunken border");
  const QAbstractItemModel* model = list->model();
  bool left = true;
  // Every column's header must align left. With zero columns the loop never runs and left stays
  // true, so an empty model still gets "columns at the left".
  for (int i = 0; i < model->columnCount(); ++i) {
    const QVariant align = model->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole);
    // A column whose model gives no TextAlignmentRole data falls back to the header's default
    // alignment.
    const int alignment = align.isValid() ? align.toInt() : int(list->header()->defaultAlignment());
    left = left && (alignment & Qt::AlignHorizontal_Mask) == Qt::AlignLeft;
  }
  if (left) look.insert("columns at the left");
  if (list->palette().color(QPalette::Text) == QColor(Qt::black) &&
      list->palette().color(QPalette::Base) == QColor(Qt::white)) {
    look.insert("black on white");
  }
}

void WindowLook(const QWidget* w, std::set<std::string>& look) {
  const Qt::WindowFlags flags = w->windowFlags();
  if (flags & Qt::WindowCloseButtonHint) look.insert("close box");
  if (flags & Qt::WindowMinimizeButtonHint) look.insert("minimize box");
  if (flags & Qt::WindowMaximizeButtonHint) look.insert("maximize box");
  // Resizable unless both the minimum and the maximum equal the current size. For example, a
  // 400x300 window fixed at 400x300 gets no word, while one whose maximum is left at the default
  // counts as resizable.
  if (w->minimumSize() != w->size() || w->maximumSize() != w->size()) look.insert("resizable");
  if (!w->windowIcon().isNull()) look.insert("icon");
  // "icon" is given for any icon at all, this word only when the icon's pixels match the
  // program's.
  if (ShowsTheProgramsIcon(w)) look.insert("the program's icon");
}

}  // namespace

Platform CurrentPlatform() { return Platform::kQt; }

std::string NativeClass(const gui::Control& control) {
  return NativeWidget(control)->metaObject()->className();
}

// "disabled" is checked before the window test, so top-level windows can carry it too. Windows
// then return with window words only, never control words such as "tab stop".
std::set<std::string> LookOf(const gui::Control& control) {
  const QWidget* w = NativeWidget(control);
  std::set<std::string> look;
  if (!w->isEnabled()) look.insert("disabled");
  if (w->isWindow()) {
    WindowLook(w, look);
    return look;
  }
  // Any policy with the TabFocus bit (TabFocus, StrongFocus, WheelFocus) is a tab stop; ClickFocus
  // alone is recorded separately.
  if (w->focusPolicy() & Qt::TabFocus) {
    look.insert("tab stop");
  } else if (w->focusPolicy() != Qt::NoFocus) {
    look.insert("click focus");
  }
  if (auto* label = qobject_cast<const QLabel*>(w)) LabelLook(label, look);
  if (auto* line = qobject_cast<const QLineEdit*>(w)) LineLook(line, look);
  if (auto* text = qobject_cast<const QPlainTextEdit*>(w)) TextLook(text, w->window(), look);
  if (auto* button = qobject_cast<const QPushButton*>(w)) {
    look.insert(button->isDefault() ? "default button" : "push button");
    if (button->isCheckable()) look.insert("toggles");
  }
  if (qobject_cast<const QGroupBox*>(w) != nullptr) look.insert("group box");
  if (auto* list = qobject_cast<const QTreeView*>(w)) ListLook(list, look);
  // The picture and browser boxes show no text of theirs.
  if (std::string(w->metaObject()->className()) != "QWidget" && TheProgramsFont(w->font())) {
    look.insert("the program's font");
  }
  return look;
}

std::vector<std::string> ChildNames(const gui::Control& control) {
  std::vector<std::string> names;
  for (const QWidget* child :
       NativeWidget(control)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    names.push_back(child->objectName().toStdString());
  }
  return names;
}

int NativeRowCount(const gui::ListView& list) {
  // The list's widget must be a QTreeView; the result of the cast is used without a check.
  return qobject_cast<const QTreeView*>(NativeWidget(list))->model()->rowCount();
}

int NativeColumnCount(const gui::ListView& list) {
  return qobject_cast<const QTreeView*>(NativeWidget(list))->model()->columnCount();
}

int TextWidth(const gui::Control& control, const std::string& utf8) {
  // The width in pixels of the UTF-8 text in the control's current font.
  return QFontMetrics(NativeWidget(control)->font()).horizontalAdvance(QString::fromStdString(utf8));
}

namespace {

QWidget* ShownWindow(const char* name) {
  // Returns the first top-level widget with that object name that is visible; a hidden one with
  // the same name is passed over.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QString::fromUtf8(name) && w->isVisible()) return w;
  }
  return nullptr;
}

void PrintBox(QMessageBox& box) {
  // Critical prints as error and NoIcon as none; Information, Warning and Question all print as
  // other. A line reads, for example, "box title=[Search] icon=error text=[Nothing found]".
  const char* icon = box.icon() == QMessageBox::Critical ? "error"
                     : box.icon() == QMessageBox::NoIcon ? "none"
                                                         : "other";
  const std::string line = "box title=[" + box.windowTitle().toStdString() + "] icon=" + icon +
                           " text=[" + box.text().toStdString() + "]\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

bool WindowShown(const char* name) { return ShownWindow(name) != nullptr; }

bool CloseShownWindow(const char* name) {
  QWidget* w = ShownWindow(name);
  // close() only asks the window to close, and its close event may refuse. The result says only
  // whether a shown window was found.
  if (w != nullptr) w->close();
  return w != nullptr;
}

// Registers PrintBox as the gui layer's message box runner.
void PrintMessageBoxes() { gui::SetMessageBoxRunner(PrintBox); }

struct ShowHideLog::Watch : QObject {
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Events are recorded as "show " or "hide " followed by the watched object's name, in the
    // order they arrive.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
      seen.push_back((event->type() == QEvent::Show ? "show " : "hide ") +
                     watched->objectName().toStdString());
    }
    // Returning false lets every event reach the widget as usual; the filter only records.
    return false;
  }
  std::vector<std::string> seen;
};

ShowHideLog::ShowHideLog(const std::vector<const gui::Control*>& controls)
    : watch_(std::make_unique<Watch>()) {
  // One Watch filters every listed control, so all their events go into a single log.
  for (const gui::Control* c : controls) NativeWidget(*c)->installEventFilter(watch_.get());
}

// Defined here, where Watch is a complete type, as unique_ptr needs to destroy it.
ShowHideLog::~ShowHideLog() = default;

const std::vector<std::string>& ShowHideLog::Seen() const { return watch_->seen; }
// Empties the log; the filters stay installed, and later events are recorded again.
void ShowHideLog::Clear() { watch_->seen.clear(); }

}  // namespace qelvaro::testing

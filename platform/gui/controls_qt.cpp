// The controls over Qt widgets.
#include "platform/gui/controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QPixmap>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <span>

#include "platform/gui/browser_box.h"
#include "platform/gui/qt_access.h"
#include "platform/gui/runtime.h"
#include "platform/gui/runtime_internal.h"
#include "platform/gui/widgets_internal.h"

namespace qelvaro::gui {

using internal::CentreOnScreen;
using internal::MayCloseWindow;
using internal::RunHandler;

namespace {

// The exact text behind a caption, kept beside what the widget shows.
constexpr const char* kTextProperty = "qelvaroText";

// Keeps the caption's exact bytes as a dynamic Qt property, so Caption() returns what was set even
// when the widget shows a converted single-line form. Building the QByteArray from data() and
// size() keeps every byte, embedded zeros included.
void StoreText(QObject* object, const Text& text) {
  object->setProperty(kTextProperty, QByteArray(text.data(), text.size()));
}

// Reads the property back. A widget that never had StoreText called has no such property, and the
// invalid QVariant yields an empty byte array, so the caption comes back empty.
Text StoredText(const QObject* object) {
  return Text(object->property(kTextProperty).toByteArray().toStdString());
}

// The geometry is relative to the parent widget; for a window it is the position and size of the
// window itself.
void Place(QWidget* widget, const char* name, Rect place, bool visible) {
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(place.x, place.y, place.width, place.height);
  // A child of a window that is not shown yet only remembers this.
  widget->setVisible(visible);
}

}  // namespace

// Each constructor in this file passes a newly created QWidget to Control, so native_ always holds
// a QWidget here and the cast in NativeWidget is valid.
void* NativeHandle(const Control& control) { return control.native_; }

QWidget* NativeWidget(const Control& control) { return static_cast<QWidget*>(NativeHandle(control)); }

// ---- Control ----------------------------------------------------------------

void Control::SetVisible(bool visible) { NativeWidget(*this)->setVisible(visible); }
// isHidden rather than isVisible: a child placed as visible reports true even before its window is
// shown, because only its own flag is asked.
bool Control::Visible() const { return !NativeWidget(*this)->isHidden(); }
bool Control::Enabled() const { return NativeWidget(*this)->isEnabled(); }
// Coordinates are relative to the parent widget, as they were given to Place.
Rect Control::Geometry() const {
  const QRect r = NativeWidget(*this)->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

// ---- The window ---------------------------------------------------------------

namespace internal {

// CustomizeWindowHint makes the window carry only the listed hints: a title, a system menu and a
// close button, with no minimise or maximise button. The background is filled with the palette's
// Window brush.
WindowWidget::WindowWidget()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

// Closing is refused in two cases: while a handler runs, and when MayCloseWindow says no. Only
// otherwise is the event accepted.
void WindowWidget::closeEvent(QCloseEvent* event) {
  if (HandlerRunning()) {
    // Not now, but as soon as the handler has returned.
    CloseWhenHandlerEnds(this);
    // Ignoring the event keeps the window open for now; CloseWhenHandlerEnds has queued the close
    // for later, so close() returns false to a handler that asked for it.
    event->ignore();
    return;
  }
  // Running downloads are not lost without a word.
  if (!MayCloseWindow(this)) {
    // MayCloseWindow returning false leaves the window open with no queued retry.
    event->ignore();
    return;
  }
  event->accept();
}

// centring is set by Load only when the frame margins were still unknown. It is cleared before
// CentreOnScreen, so a Move or Resize event caused by the centring finds it false and centres no
// second time.
bool WindowWidget::event(QEvent* event) {
  // Where the window system tells the frame only once the window is shown,
  // the window is centred again as soon as it is known.
  if (centring && windowHandle() != nullptr && !windowHandle()->frameMargins().isNull()) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowActivate:
        centring = false;
        CentreOnScreen(this);
        break;
      default:
        break;
    }
  }
  // Every event, including the ones that triggered centring, still goes on to QWidget's own
  // handling.
  return QWidget::event(event);
}

}  // namespace internal

namespace {
// Valid only for the widget created by the 窗口 constructor.
internal::WindowWidget* AsWindow(QWidget* w) { return static_cast<internal::WindowWidget*>(w); }
}  // namespace

// setFixedSize makes the minimum and maximum sizes equal, so the user cannot resize the window.
// The icon bytes are handed to QPixmap, which detects their format itself; if decoding fails, the
// window silently keeps the default icon.
窗口::窗口(const char* name, Settings settings) : Control(new internal::WindowWidget()) {
  NativeWidget(*this)->setObjectName(QString::fromUtf8(name));
  NativeWidget(*this)->setFixedSize(settings.width, settings.height);
  SetCaption(settings.caption);
  if (!settings.icon.empty()) {
    QPixmap icon;
    if (icon.loadFromData(settings.icon.udata(), static_cast<uint>(settings.icon.size()))) {
      NativeWidget(*this)->setWindowIcon(QIcon(icon));
    }
  }
}

// Deleting the top-level widget also deletes its child widgets, through Qt's parent-child
// ownership.
窗口::~窗口() { delete NativeWidget(*this); }

void 窗口::SetCaption(const Text& caption) {
  StoreText(NativeWidget(*this), caption);
  NativeWidget(*this)->setWindowTitle(ToQString(caption));
}

Text 窗口::Caption() const { return StoredText(NativeWidget(*this)); }

void 窗口::OnCreated(Handler handler) { AsWindow(NativeWidget(*this))->created = std::move(handler); }

// This fails without a QApplication, or if no native window could be made. The created handler
// runs before the window is shown, so controls it changes are already set when the window first
// appears.
bool 窗口::Load() {
  if (QApplication::instance() == nullptr) return false;
  // The native window exists from here on, still invisible.
  NativeWidget(*this)->winId();
  if (NativeWidget(*this)->windowHandle() == nullptr) return false;
  // The handler runs before centring, so centring uses the final size.
  RunHandler(AsWindow(NativeWidget(*this))->created);
  internal::CentreOnScreen(NativeWidget(*this));
  // A frame not known yet is known once the window is shown.
  AsWindow(NativeWidget(*this))->centring = NativeWidget(*this)->windowHandle()->frameMargins().isNull();
  // The window is shown last, after the handler and the centring.
  NativeWidget(*this)->show();
  return true;
}

// ---- Edit boxes -----------------------------------------------------------------

namespace internal {

// QPlainTextEdit separates lines with "\n", so CRLF pairs from the display form are collapsed:
// "a\r\nb" is shown as "a\nb". TextEditWidget::Read restores the pairs.
QString MultiLineQString(const Text& text) {
  QString shown = ToQString(MultiLineDisplay(text));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QString SingleLineQString(const Text& text) { return ToQString(SingleLineDisplay(text)); }

LineEditWidget::LineEditWidget(QWidget* parent) : QLineEdit(parent) {
  // Raises QLineEdit's default length limit of 32767, so long text is not cut when it is set.
  setMaxLength(std::numeric_limits<int>::max());
  // textEdited fires only for user edits, not for setText, so this flag marks only what the user
  // typed.
  connect(this, &QLineEdit::textEdited, this, [this] { state_.userEdited = true; });
}

// The text is recorded with no user edit and the display marked stale. Only a visible box converts
// it at once; a hidden one waits for showEvent.
void LineEditWidget::Write(const Text& text) {
  state_ = {text, false, true};
  // Hidden boxes serve as storage; their display is made when they are shown.
  if (isVisible()) {
    state_.displayStale = false;
    setText(SingleLineQString(text));
  }
}

// Until the user edits, the exact written text comes back, not the converted form shown in the
// box; after an edit, the shown text is read.
Text LineEditWidget::Read() const { return state_.userEdited ? FromQString(text()) : state_.written; }

// The display deferred by Write is made here, just before the box first appears.
void LineEditWidget::showEvent(QShowEvent* event) {
  if (state_.displayStale) {
    state_.displayStale = false;
    setText(SingleLineQString(state_.written));
  }
  QLineEdit::showEvent(event);
}

// Lines wrap at the widget's width, breaking inside a word only when it does not fit. Tab moves
// the focus rather than inserting a tab character.
TextEditWidget::TextEditWidget(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);
  document()->setDocumentMargin(1);
  // textChanged also fires for setPlainText, so the writing_ guard set by Display keeps program
  // writes from counting as user edits.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!writing_) state_.userEdited = true;
  });
}

void TextEditWidget::Write(const Text& text) {
  state_ = {text, false, true};
  if (isVisible()) Display();
}

// writing_ is set around setPlainText so that the textChanged handler ignores this change; without
// it every Write would look like a user edit.
void TextEditWidget::Display() {
  state_.displayStale = false;
  writing_ = true;
  setPlainText(MultiLineQString(state_.written));
  writing_ = false;
}

// The reverse of MultiLineQString: a user's "a", Enter, "b" is "a\nb" in the widget and is
// returned as "a\r\nb".
Text TextEditWidget::Read() const {
  if (!state_.userEdited) return state_.written;
  QString shown = toPlainText();
  shown.replace(u'\n', QStringLiteral("\r\n"));
  return FromQString(shown);
}

void TextEditWidget::showEvent(QShowEvent* event) {
  if (state_.displayStale) Display();
  QPlainTextEdit::showEvent(event);
}

}  // namespace internal

// multiLine picks the widget kind. The rest of the setup, and later SetText and GetText, tell the
// two kinds apart by dynamic_cast.
EditBox::EditBox(Control& parent, const char* name, Rect place, Settings s)
    : Control(s.multiLine ? static_cast<QWidget*>(new internal::TextEditWidget(NativeWidget(parent)))
                          : new internal::LineEditWidget(NativeWidget(parent))) {
  QPalette palette = NativeWidget(*this)->palette();
  // The Base brush, which is the text area's background, takes the Window brush in all three
  // colour groups, so the box blends into the window even when disabled.
  if (s.buttonFaceBackground) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      palette.setBrush(group, QPalette::Base, palette.brush(group, QPalette::Window));
    }
  }
  // The selection shows only while the box has the focus in an active window.
  palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Inactive, QPalette::Base));
  palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                   palette.brush(QPalette::Inactive, QPalette::Text));
  NativeWidget(*this)->setPalette(palette);

  // A multi-line box never gets a horizontal scroll bar, because its lines wrap at the widget's
  // width. Its vertical bar appears only when scrollBars is set.
  if (auto* box = dynamic_cast<internal::TextEditWidget*>(NativeWidget(*this))) {
    box->setFrameStyle(s.border ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    const auto bars = s.scrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    box->setVerticalScrollBarPolicy(bars);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (s.readOnly) {
      // Read-only boxes keep text selection by mouse and keyboard, so their text can still be
      // selected.
      box->setReadOnly(true);
      box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
  } else {
    auto* line = static_cast<internal::LineEditWidget*>(NativeWidget(*this));
    line->setFrame(s.border);
    line->setReadOnly(s.readOnly);
  }
  // SetText comes last, after Place. As the parent window is not shown yet, isVisible is false and
  // the text is only stored; it is displayed on the first show.
  NativeWidget(*this)->setEnabled(s.enabled);
  Place(NativeWidget(*this), name, place, s.visible);
  SetText(s.text);
}

// The widget kind is chosen by dynamic_cast; anything other than a TextEditWidget is a
// LineEditWidget, as the constructor guarantees.
void EditBox::SetText(const Text& text) {
  if (auto* box = dynamic_cast<internal::TextEditWidget*>(NativeWidget(*this))) {
    box->Write(text);
  } else {
    static_cast<internal::LineEditWidget*>(NativeWidget(*this))->Write(text);
  }
}

Text EditBox::GetText() const {
  if (auto* box = dynamic_cast<const internal::TextEditWidget*>(NativeWidget(*this))) return box->Read();
  return static_cast<const internal::LineEditWidget*>(NativeWidget(*this))->Read();
}

// ---- Buttons --------------------------------------------------------------------

namespace internal {

ButtonWidget::ButtonWidget(QWidget* parent) : QPushButton(parent) {
  // With both default flags off, pressing Enter elsewhere in the window never presses this button
  // as the default one.
  setAutoDefault(false);
  setDefault(false);
  // Every click, by mouse, key or click(), runs the stored handler through RunHandler.
  connect(this, &QPushButton::clicked, this, [this] { RunHandler(clicked); });
}

void ButtonWidget::keyPressEvent(QKeyEvent* event) {
  // Plain Return or keypad Enter clicks the focused button. With any modifier held, the key goes
  // on to QPushButton's own handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace internal

Button::Button(Control& parent, const char* name, Rect place, Settings s)
    : Control(new internal::ButtonWidget(NativeWidget(parent))) {
  SetCaption(s.caption);
  Place(NativeWidget(*this), name, place, s.visible);
}

// The exact caption is stored, and its single-line display form is shown.
void Button::SetCaption(const Text& caption) {
  StoreText(NativeWidget(*this), caption);
  static_cast<QPushButton*>(NativeWidget(*this))->setText(internal::SingleLineQString(caption));
}

Text Button::Caption() const { return StoredText(NativeWidget(*this)); }

void Button::OnClicked(Handler handler) {
  static_cast<internal::ButtonWidget*>(NativeWidget(*this))->clicked = std::move(handler);
}

// ---- Labels and the group box ------------------------------------------------------

Label::Label(Control& parent, const char* name, Rect place, Settings s)
    : Control(new QLabel(NativeWidget(parent))) {
  auto* label = static_cast<QLabel*>(NativeWidget(*this));
  // Plain text, so markup in a caption is shown literally rather than interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setWordWrap(false);
  SetCaption(s.caption);
  Place(NativeWidget(*this), name, place, s.visible);
}

void Label::SetCaption(const Text& caption) {
  StoreText(NativeWidget(*this), caption);
  static_cast<QLabel*>(NativeWidget(*this))->setText(internal::SingleLineQString(caption));
}

Text Label::Caption() const { return StoredText(NativeWidget(*this)); }

GroupBox::GroupBox(Control& parent, const char* name, Rect place, Settings s)
    : Control(new QGroupBox(NativeWidget(parent))) {
  // The caption is set only here; a group box offers no SetCaption.
  StoreText(NativeWidget(*this), s.caption);
  auto* box = static_cast<QGroupBox*>(NativeWidget(*this));
  box->setTitle(internal::SingleLineQString(s.caption));
  box->setAlignment(Qt::AlignLeft);
  Place(NativeWidget(*this), name, place, s.visible);
}

Text GroupBox::Caption() const { return StoredText(NativeWidget(*this)); }

// ---- The picture box ------------------------------------------------------------------

namespace internal {

PicWidget::PicWidget(QWidget* parent) : QWidget(parent) {
  // Single-shot: each Advance starts the timer again for the next change, or leaves it stopped
  // when none is due.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Advance(); });
}

void PicWidget::SetFrames(PictureFrames frames) {
  // The old schedule is stopped first, so a pending timeout cannot step through the new frames at
  // the old timing.
  timer_.stop();
  frames_ = std::move(frames);
  delays_.clear();
  for (const PictureFrame& frame : frames_.frames) delays_.emplace_back(frame.delayMs);
  start_ = std::chrono::steady_clock::now();
  current_ = 0;
  // Only an animation needs the timer; a single frame or no frames are simply painted.
  if (frames_.frames.size() > 1) Advance();
  update();
}

// The frame is derived from the total time since SetFrames, not by counting timeouts, so a late
// timer does not shift the animation. A repaint happens only when the frame actually changes.
void PicWidget::Advance() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_);
  const platform::PicturePlayback at = FrameDue(delays_, frames_.loopCount, elapsed);
  if (at.frame != current_) {
    current_ = at.frame;
    update();
  }
  // No untilNext leaves the timer stopped, and the current frame stays on screen.
  if (at.untilNext) timer_.start(*at.untilNext);
}

void PicWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The background is filled first, so with no frames, or when the image is smaller than the
  // widget, the rest shows the window colour.
  painter.fillRect(rect(), palette().brush(QPalette::Window));
  if (current_ < frames_.frames.size()) {
    // Natural size from the top-left corner; the painter cuts at the edges.
    painter.drawImage(QPoint(0, 0), frames_.frames[current_].image);
  }
}

}  // namespace internal

PicBox::PicBox(Control& parent, const char* name, Rect place, Settings s)
    : Control(new internal::PicWidget(NativeWidget(parent))) {
  Place(NativeWidget(*this), name, place, s.visible);
}

// Empty bytes clear the picture without calling the decoder; other bytes go through
// DecodePictureFrames, which may return no frames either.
void PicBox::SetPicture(const Bytes& bytes) {
  auto* box = static_cast<internal::PicWidget*>(NativeWidget(*this));
  if (bytes.empty()) {
    box->SetFrames({});
    return;
  }
  box->SetFrames(DecodePictureFrames(
      std::span<const std::uint8_t>(bytes.udata(), static_cast<std::size_t>(bytes.size()))));
}

bool PicBox::HasPicture() const { return static_cast<internal::PicWidget*>(NativeWidget(*this))->HasPicture(); }

// ---- The list -------------------------------------------------------------------------

namespace internal {

namespace {

// Highlights the selected row in its first column only, and only while the
// list has the focus; no hot tracking.
class FirstColumnDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The view passes itself as option.widget, so the focus tested is the list's own. Mouse-over is
  // always cleared, which together with the hover settings in ListWidget keeps hot tracking off.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem shown(option);
    const bool focused = option.widget != nullptr && option.widget->hasFocus();
    if (index.column() != 0 || !focused) shown.state &= ~QStyle::State_Selected;
    shown.state &= ~QStyle::State_MouseOver;
    QStyledItemDelegate::paint(painter, shown, index);
  }
};

}  // namespace

// The column count is fixed by the number of headers when the model is created.
ListModel::ListModel(const QStringList& headers, QObject* parent)
    : QAbstractItemModel(parent), headers_(headers), cells_(static_cast<int>(headers.size())) {}

int ListModel::AppendRow() {
  // Inserting at the current row count appends exactly one row: with 3 rows, row 3 is announced
  // before it exists.
  beginInsertRows(QModelIndex(), cells_.Rows(), cells_.Rows());
  const int row = cells_.AppendRow();
  endInsertRows();
  return row;
}

bool ListModel::SetCell(int row, int column, const Text& text) {
  // An out-of-range cell is rejected by cells_, and then no change is signalled.
  if (!cells_.Set(row, column, text)) return false;
  const QModelIndex changed = index(row, column);
  emit dataChanged(changed, changed, {Qt::DisplayRole});
  return true;
}

QModelIndex ListModel::index(int row, int column, const QModelIndex& parent) const {
  // The model is a flat table: any index under a parent, or out of range, is invalid.
  if (parent.isValid() || row < 0 || row >= cells_.Rows() || column < 0 || column >= cells_.Columns()) {
    return {};
  }
  return createIndex(row, column);
}

QModelIndex ListModel::parent(const QModelIndex&) const { return {}; }

// Valid parents report no rows, so the tree view draws the rows as a flat list.
int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cells_.Rows(); }

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : cells_.Columns();
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  // Only display text is provided; other roles fall back to the view's defaults.
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return SingleLineQString(Cell(index.row(), index.column()));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= cells_.Columns()) {
    return {};
  }
  return headers_[section];
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // No ItemIsEditable, which matches NoEditTriggers in the view.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// The model is parented to the view, so it is deleted with the view.
ListWidget::ListWidget(QWidget* parent, const QStringList& headers)
    : QTreeView(parent), model_(new ListModel(headers, this)) {
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(0);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setAllColumnsShowFocus(false);
  setDragEnabled(false);
  setMouseTracking(false);
  // Hover is off on the viewport, and mouse tracking is off, so rows are not lit under the
  // pointer.
  viewport()->setAttribute(Qt::WA_Hover, false);
  setItemDelegate(new FirstColumnDelegate(this));
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(false);
  header()->setSortIndicatorShown(false);
  header()->setStretchLastSection(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Without the focus the selection is not drawn, so losing the focus must
  // repaint the rows.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Only focus moves into or out of this list repaint its rows.
    if (old == this || now == this) viewport()->update();
  });
}

// The base handler runs first and updates the selection. A left press on empty space then clears
// the selection, so CurrentSelection returns -1.
void ListWidget::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (!indexAt(event->position().toPoint()).isValid()) selectionModel()->clear();
  clickPending_ = true;
}

// In the sequence press, release, double-click, release, the first release already ran the
// handler; clearing the flag here keeps the last release from running it again.
void ListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  clickPending_ = false;
}

// The handler runs only for a left press followed by its release inside the viewport; dragging out
// of the list cancels it.
void ListWidget::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !clickPending_) return;
  clickPending_ = false;
  if (viewport()->rect().contains(event->position().toPoint())) RunHandler(clicked);
}

}  // namespace internal

namespace {
internal::ListWidget* AsList(QWidget* w) { return static_cast<internal::ListWidget*>(w); }
}  // namespace

namespace {
// Header texts in column order; their count sets the model's column count.
QStringList Headers(const std::vector<ListView::Column>& columns) {
  QStringList headers;
  for (const ListView::Column& c : columns) headers.append(ToQString(c.header));
  return headers;
}
}  // namespace

ListView::ListView(Control& parent, const char* name, Rect place, Settings s)
    : Control(new internal::ListWidget(NativeWidget(parent), Headers(s.columns))) {
  auto* list = AsList(NativeWidget(*this));
  // The widths are applied after the model exists, because setColumnWidth needs the columns to be
  // there.
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    list->setColumnWidth(static_cast<int>(i), s.columns[i].width);
  }
  Place(NativeWidget(*this), name, place, s.visible);
}

int ListView::AppendRow() { return AsList(NativeWidget(*this))->rows()->AppendRow(); }

void ListView::SetCell(int row, int column, const Text& text) {
  AsList(NativeWidget(*this))->rows()->SetCell(row, column, text);
}

Text ListView::Cell(int row, int column) const { return AsList(NativeWidget(*this))->rows()->Cell(row, column); }

int ListView::RowCount() const { return AsList(NativeWidget(*this))->rows()->Rows(); }

// Returns the lowest selected row, or -1 when nothing is selected. Single selection leaves at most
// one row in practice.
int ListView::CurrentSelection() const {
  const QModelIndexList rows = AsList(NativeWidget(*this))->selectionModel()->selectedRows();
  int first = -1;
  for (const QModelIndex& index : rows) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

void ListView::OnClicked(Handler handler) { AsList(NativeWidget(*this))->clicked = std::move(handler); }

// ---- The browser box --------------------------------------------------------------------

namespace internal {

// The widget owns the box through a unique_ptr.
BrowserWidget::BrowserWidget(QWidget* parent)
    : QWidget(parent), box(std::make_unique<BrowserBox>(this)) {}

// The loads stop (and their threads are joined) before the widget goes.
BrowserWidget::~BrowserWidget() { box.reset(); }

}  // namespace internal

namespace {
internal::BrowserWidget* AsBrowser(QWidget* w) { return static_cast<internal::BrowserWidget*>(w); }

// Starts loading the box's address, unless the box is offline or the
// address is empty.
void StartLoading(internal::BrowserWidget* browser, bool background) {
  // The settings live in the widget, so later SetAddress calls see the values given at
  // construction.
  const HtmlViewer::Settings& s = browser->settings;
  if (s.offline || s.address.empty()) return;
  browser->box->Navigate(s.address.str(), background);
}
}  // namespace

HtmlViewer::HtmlViewer(Control& parent, const char* name, Rect place, Settings s)
    : Control(new internal::BrowserWidget(NativeWidget(parent))) {
  // Applied in this order once the box exists: offline, silent, font size,
  // then the address, which starts loading at once: in the background, so
  // that nothing the start page does is shown.
  auto* browser = AsBrowser(NativeWidget(*this));
  auto& settings = browser->settings;
  settings.offline = s.offline;
  settings.silent = s.silent;
  settings.fontSize = s.fontSize;
  settings.visible = s.visible;
  // The geometry and visibility are set before the address, so the load starts in a box that is
  // already placed.
  Place(NativeWidget(*this), name, place, s.visible);
  settings.address = s.address;
  StartLoading(browser, /*background=*/true);
}

// The address is stored even when the viewer is offline or the address is empty; in that case
// nothing loads. Otherwise loading starts in the foreground, unlike the first load made by the
// constructor.
void HtmlViewer::SetAddress(const Text& address) {
  auto* browser = AsBrowser(NativeWidget(*this));
  browser->settings.address = address;
  StartLoading(browser, /*background=*/false);
}

// These getters return the stored settings, not what the box is currently showing.
Text HtmlViewer::Address() const { return AsBrowser(NativeWidget(*this))->settings.address; }
bool HtmlViewer::Offline() const { return AsBrowser(NativeWidget(*this))->settings.offline; }
bool HtmlViewer::Silent() const { return AsBrowser(NativeWidget(*this))->settings.silent; }
HtmlViewer::FontSize HtmlViewer::GetFontSize() const { return AsBrowser(NativeWidget(*this))->settings.fontSize; }

// Returns the window that the BrowserBox reports for its downloads.
QWidget* DownloadsWindow(const HtmlViewer& box) { return AsBrowser(NativeWidget(box))->box->Window(); }

}  // namespace qelvaro::gui

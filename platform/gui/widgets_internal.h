// Private to platform/gui: the widgets behind the controls. Each keeps the
// state its control needs, so a control object is only a handle.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QAbstractItemModel>
#include <QTreeView>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/runtime_core.h"
#include "platform/gui/picture_source.h"

namespace qelvaro::gui::internal {

class WindowWidget final : public QWidget {
 public:
  WindowWidget();
  Handler created;
  // Shown before the window system told the frame's size: centred again
  // once it has.
  bool centring = false;

 protected:
  // The window cannot be closed while a handler runs: a close asked for
  // then ends the handler's network wait and happens when it returns. Nor
  // can it close while downloads run unless the user says to stop them.
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
};

// What an edit box remembers of the text written to it.
struct EditState {
  Text written;             // the text last written
  bool userEdited = false;  // the user changed it since
  bool displayStale = false;  // written while hidden, not shown yet
};

// What a box shows for a text, as Qt strings (runtime_core.h has the rules):
// a multi-line box breaks lines at CR LF only and shows bare CR and LF as
// nothing; a single-line box, a label, a button and a list cell show no line
// breaks; all show at most kDisplayCap characters (Qt lays a long unbroken
// line out slowly, in time that grows with the square of its length when
// wrapped).
QString MultiLineQString(const Text& text);
QString SingleLineQString(const Text& text);

class LineEditWidget final : public QLineEdit {
 public:
  explicit LineEditWidget(QWidget* parent);
  void Write(const Text& text);
  Text Read() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  EditState state_;
};

class TextEditWidget final : public QPlainTextEdit {
 public:
  explicit TextEditWidget(QWidget* parent);
  void Write(const Text& text);
  Text Read() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Display();
  EditState state_;
  bool writing_ = false;
};

class ButtonWidget final : public QPushButton {
 public:
  explicit ButtonWidget(QWidget* parent);
  Handler clicked;

 protected:
  // Enter or Return on the focused button presses it, as Space does.
  void keyPressEvent(QKeyEvent* event) override;
};

// The rows of a list for the view: the cells' texts in the core's store,
// what a cell shows made when it is drawn.
class ListModel final : public QAbstractItemModel {
 public:
  ListModel(const QStringList& headers, QObject* parent);

  int AppendRow();
  // False when the row or the column does not exist.
  bool SetCell(int row, int column, const Text& text);
  // Empty when the row or the column does not exist.
  Text Cell(int row, int column) const { return cells_.Get(row, column); }
  int Rows() const { return cells_.Rows(); }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QStringList headers_;
  CellStore cells_;
};

class ListWidget final : public QTreeView {
 public:
  ListWidget(QWidget* parent, const QStringList& headers);
  ListModel* rows() const { return model_; }
  Handler clicked;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool clickPending_ = false;  // a left press that began in the list
  ListModel* model_;
};

class PicWidget final : public QWidget {
 public:
  explicit PicWidget(QWidget* parent);
  void SetFrames(PictureFrames frames);
  bool HasPicture() const { return !frames_.frames.empty(); }
  // The frame shown now (for tests).
  std::size_t CurrentFrame() const { return current_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Shows the frame due now by the clock and waits for the next one.
  void Advance();
  PictureFrames frames_;
  std::vector<std::chrono::milliseconds> delays_;
  std::chrono::steady_clock::time_point start_;
  std::size_t current_ = 0;
  QTimer timer_;
};

class BrowserBox;

// The browser box: its settings, and the engine with its windows
// (platform/gui/browser_box.h), which stops every load when the widget goes.
class BrowserWidget final : public QWidget {
 public:
  explicit BrowserWidget(QWidget* parent);
  ~BrowserWidget() override;
  HtmlViewer::Settings settings;
  std::unique_ptr<BrowserBox> box;
};

}  // namespace qelvaro::gui::internal

// The operator program's pieces that need no running main window: its caption, its command
// line, its colours, the run-time menu helpers and where its boxes sit.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "app/KesBorMenusUnit.h"
#include "app/QtOperatorDialogs.h"
#include "app/ZorvAppCommandLine.h"
#include "app/ZorvAppMainUnit.h"
#include "app/ZorvQtColours.h"
#include "app/ZorvWindowPlacement.h"

class AppPartsTest : public QObject {
  Q_OBJECT

 private slots:
  void captionNamesVersionEmulationSetupAndSimulation();
  void aWindowsFrameIsKeptOnTheScreen();
  void theFileDialogsReturnATypedNameThatNamesNoFile();
  void aBoxBeforeAnyWindowIsActiveBelongsToTheMainWindow();
  void commandLine();
  void coloursAreBlueGreenRedWords();
  void menuItemsCarryNameTagAndHandler();
  void clearingAMenuDestroysEveryItem();
  void onlyAMenuItemIsAMenuItem();
};

void AppPartsTest::captionNamesVersionEmulationSetupAndSimulation() {
  const struct {
    bool edited;
    bool emulated;
    const char* last_setup_file;
    bool simulate;
    const char* caption;
    bool library_loaded = true;
  } cases[] = {
      {false, false, "", false, "ZorvApp  Ver 3.32  "},
      {true, false, "/data/PASS7.ZORV", false, "*ZorvApp  Ver 3.32  PASS7"},
      {false, true, "C:\\SETUPS\\DAY2.ZORV", false, "ZorvApp  Ver 3.32  EMULATED  DAY2"},
      {false, false, "", true, "ZorvApp  Ver 3.32    SIMULATION"},
      {true, true, "A.ZORV", true, "*ZorvApp  Ver 3.32  EMULATED  A  SIMULATION"},
      // --emulate without a library: nothing is emulated, and the caption says what is true.
      {false, true, "", false, "ZorvApp  Ver 3.32  NO LIBRARY  ", false},
      {false, false, "", false, "ZorvApp  Ver 3.32  NO LIBRARY  ", false},
  };
  for (const auto& c : cases) {
    QCOMPARE(MainCaption(c.edited, c.emulated, c.last_setup_file, c.simulate, c.library_loaded),
             std::string(c.caption));
  }
}

// The operator types a name that names no file yet: both dialogs hand it back with the setup
// files' extension, and the open dialog leaves its answer to the caller (Recall's INVALID FILE
// box) instead of Qt's own "File not found" box.
void AppPartsTest::theFileDialogsReturnATypedNameThatNamesNoFile() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  for (const FileDialogKind kind : {FileDialogKind::kOpen, FileDialogKind::kSave}) {
    QStringList other_boxes;
    bool typed = false;
    int ticks_since_typed = 0;
    // Plays the operator on the dialog once it is up. Any other box is noted and closed, and a
    // dialog that still stands half a second (real time: Qt's own event loop) after the name
    // was typed did not take it; either way the dialog is then closed, so a failing test ends.
    QTimer operator_hand;
    operator_hand.setInterval(20);
    connect(&operator_hand, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        other_boxes << box->text();
        box->reject();
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (typed) {
          if (!other_boxes.isEmpty() || ++ticks_since_typed > 25) dialog->reject();
          return;
        }
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText("PASS9");
        // Queued: a box the dialog raises runs its own loop, in which this timer must go on.
        QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
        typed = true;
      }
    });
    operator_hand.start();
    FileRequest request;
    request.kind = kind;
    request.title = kind == FileDialogKind::kOpen ? "Open File" : "Save As";
    request.directory = folder.path().toStdString();
    request.filter = "File Type (*.ZORV)|*.ZORV";
    request.default_suffix = "ZORV";
    const std::optional<std::string> answer = QtOperatorDialogs().AskFile(request);
    operator_hand.stop();
    QCOMPARE(other_boxes, QStringList());
    QVERIFY(answer);
    QCOMPARE(QString::fromStdString(*answer), folder.filePath("PASS9.ZORV"));
  }
}

void AppPartsTest::commandLine() {
  const struct {
    std::vector<std::string> words;
    bool valid;
    const char* emulate;  // nullptr: not set
    const char* grab;
    bool help;
    bool version;
  } cases[] = {
      {{}, true, nullptr, nullptr, false, false},
      {{"--emulate", "2"}, true, "2", nullptr, false, false},
      {{"--emulate=/srv/pass.ini", "--grab", "main.png"},
       true,
       "/srv/pass.ini",
       "main.png",
       false,
       false},
      {{"--help"}, true, nullptr, nullptr, true, false},
      {{"--version"}, true, nullptr, nullptr, false, true},
      {{"--emulate"}, false, nullptr, nullptr, false, false},
      {{"--emulate="}, false, nullptr, nullptr, false, false},
      {{"--emulate", "1", "--emulate", "2"}, false, nullptr, nullptr, false, false},
      {{"--grab"}, false, nullptr, nullptr, false, false},
      {{"--open", "5"}, false, nullptr, nullptr, false, false},
      {{"--open", "12"}, false, nullptr, nullptr, false, false},
      {{"--simulate"}, false, nullptr, nullptr, false, false},
      {{"extra"}, false, nullptr, nullptr, false, false},
  };
  for (const auto& c : cases) {
    ZorvAppCommandLine line;
    std::string error;
    const bool valid = ParseZorvAppCommandLine(c.words, line, error);
    QCOMPARE(valid, c.valid);
    QCOMPARE(error.empty(), c.valid);
    if (!valid) continue;
    QCOMPARE(line.emulate.has_value(), c.emulate != nullptr);
    if (c.emulate) QCOMPARE(*line.emulate, std::string(c.emulate));
    QCOMPARE(line.grab.has_value(), c.grab != nullptr);
    if (c.grab) QCOMPARE(*line.grab, std::string(c.grab));
    QCOMPARE(line.help, c.help);
    QCOMPARE(line.version, c.version);
  }
  ZorvAppCommandLine line;
  std::string error;
  QVERIFY(ParseZorvAppCommandLine({"--open", "1", "--open=3"}, line, error));
  QCOMPARE(line.open_cards, (std::vector<int>{1, 3}));
  QVERIFY(!line.time_source);
  QVERIFY(ParseZorvAppCommandLine({"--time-source=2:1"}, line, error));
  QVERIFY(line.time_source);
  QCOMPARE(line.time_source->card, 2);
  QCOMPARE(line.time_source->unit, 1);
  // The option's own problem is named.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--time-source"}, "--time-source takes CARD[:UNIT], such as 1 or 1:2"},
      {{"--time-source", "1", "--time-source", "2"}, "--time-source is given twice"},
      {{"--time-source", "1:x"},
       "--time-source: the SHM unit after the colon is a number from 0 to 255, not \"x\""},
  };
  for (const auto& [words, text] : refused) {
    QVERIFY(!ParseZorvAppCommandLine(words, line, error));
    QCOMPARE(error, text);
  }
  QVERIFY(AsksForHelpOrVersion({"--emulate", "2", "--help"}));
  QVERIFY(!AsksForHelpOrVersion({"--emulate", "2"}));
}

void AppPartsTest::coloursAreBlueGreenRedWords() {
  QCOMPARE(ToQColor(0xFF8000), QColor(0, 128, 255));
  QCOMPARE(ToQColor(0xFFFFFF), QColor(Qt::white));
  QCOMPARE(ToQColor(0x0000FF), QColor(Qt::red));
}

void AppPartsTest::menuItemsCarryNameTagAndHandler() {
  QMenu popup;
  std::vector<int> clicked_tags;
  const MenuClickHandler remember = [&](QAction& item) {
    clicked_tags.push_back(MenuItemTag(item));
  };
  QMenu* codes = AddSubMenu(popup, popup, "InputCode", 720, "Input Code");
  QAction* nrzl = AddMenuItem(popup, *codes, "CodeNrzL", remember, 0, "NRZ-L");
  QAction* biphase = AddMenuItem(popup, *codes, "CodeBiphase", remember, 5, "Bi-Phase-L");
  QAction* rate = AddMenuItem(popup, popup, "BitRate", remember, 1, "Bit Rate ");

  QCOMPARE(popup.actions().size(), 2);
  QCOMPARE(popup.actions()[0], codes->menuAction());
  QCOMPARE(codes->menuAction()->objectName(), QString("InputCode"));
  QCOMPARE(MenuItemTag(*codes->menuAction()), 720);
  QCOMPARE(codes->actions(), (QList<QAction*>{nrzl, biphase}));
  QCOMPARE(biphase->objectName(), QString("CodeBiphase"));
  QCOMPARE(biphase->text(), QString("Bi-Phase-L"));
  QCOMPARE(nrzl->parent(), &popup);

  biphase->trigger();
  rate->trigger();
  nrzl->trigger();
  QCOMPARE(clicked_tags, (std::vector<int>{5, 1, 0}));

  // An item without a handler does nothing when chosen.
  AddMenuItem(popup, popup, "Spacer", nullptr, 9, "-")->trigger();
  QCOMPARE(clicked_tags.size(), size_t{3});
}

void AppPartsTest::clearingAMenuDestroysEveryItem() {
  QMenu popup;
  QMenu* sources = AddSubMenu(popup, popup, "InputSource", 1, "Input Source");
  QPointer<QAction> first = AddMenuItem(popup, *sources, "Source1", nullptr, 0, "SE_INPUT 1");
  QPointer<QAction> second = AddMenuItem(popup, popup, "Quick", nullptr, 2, "Quick React Mode");
  QPointer<QMenu> submenu = sources;

  ClearMenuItems(popup);
  QVERIFY(popup.actions().isEmpty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(submenu.isNull());
  QVERIFY(second.isNull());
  // The submenu's own items went with it.
  QVERIFY(first.isNull());
}

void AppPartsTest::onlyAMenuItemIsAMenuItem() {
  QMenu popup;
  QAction* item = AddMenuItem(popup, popup, "Item", nullptr, 0, "Item");
  QCOMPARE(AsMenuItem(item), item);
  QCOMPARE(AsMenuItem(&popup), static_cast<QAction*>(nullptr));
  QCOMPARE(AsMenuItem(nullptr), static_cast<QAction*>(nullptr));
}

void AppPartsTest::aWindowsFrameIsKeptOnTheScreen() {
  const QRect screen(0, 0, 1024, 768);
  const struct {
    QRect frame;
    QPoint place;
  } cases[] = {
      {{10, 10, 320, 80}, {10, 10}},       // on the screen: stays
      {{10, -18, 320, 80}, {10, 0}},       // title bar above the top
      {{-5, 100, 240, 400}, {0, 100}},     // left edge off
      {{900, 500, 240, 400}, {784, 368}},  // right and bottom edges off
      {{100, 100, 1200, 900}, {0, 0}},     // larger than the screen: its title bar on it
  };
  for (const auto& c : cases) QCOMPARE(FramedWindowPosition(c.frame, screen), c.place);
}

namespace {

// Says a box while it is first shown, as the program's main window does at its start, and
// remembers the parent the box had.
class WindowWithABoxAtItsStart : public QMainWindow {
 public:
  QWidget* active_at_start = this;
  QWidget* box_parent = nullptr;

 protected:
  void showEvent(QShowEvent* event) override {
    QMainWindow::showEvent(event);
    active_at_start = QApplication::activeWindow();
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!box) return;
      answer.stop();
      box_parent = box->parentWidget();
      box->reject();
    });
    answer.start(10);
    QtOperatorDialogs dialogs;
    dialogs.ShowMessage({"text", "ERROR", MessageButtons::kOk, MessageIcon::kError});
  }
};

}  // namespace

// The boxes of the program's start (a refused --emulate value) come before any window is
// active; one without a parent would sit alone on the screen, away from the program.
void AppPartsTest::aBoxBeforeAnyWindowIsActiveBelongsToTheMainWindow() {
  WindowWithABoxAtItsStart window;
  window.show();
  QVERIFY(window.active_at_start == nullptr);
  QCOMPARE(window.box_parent, static_cast<QWidget*>(&window));
}

QTEST_MAIN(AppPartsTest)
#include "app_parts_test.moc"

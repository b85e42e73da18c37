#pragma once
// The program's only top-level window as the operator sees it: the main menu, the
// tool bar and the client area that every panel and dialog is laid over. It holds
// no program logic; it raises its events to the main controller (TForm1).

#include <QMainWindow>
#include <QPixmap>
#include <QTimer>

#include <functional>

class QAction;
class QMenu;
class QToolBar;

namespace velomark {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 951;
    static constexpr int ClientHeight = 582;
    static constexpr int ToolBarHeight = 30;
    static constexpr int ButtonWidth = 31;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QToolBar* toolBar() const { return FToolBar; }
    // The area under the tool bar that panels and dialogs are children of.
    QWidget* clientArea() const { return FClient; }
    void setClientColor(const QColor& colour);

    const QList<QPixmap>& images() const { return FImages; }
    // Shows picture `image` of the image list on a tool bar button.
    void setButtonImage(QAction* button, int image);
    // The image-list index a button shows (-1 for none).
    int buttonImage(const QAction* button) const;

    // Tool bar buttons, left to right.
    QAction* ctb1 = nullptr;
    QAction* ctb2 = nullptr;
    QAction* ctb3 = nullptr;
    QAction* ctbStop = nullptr;
    QAction* ctbStart = nullptr;
    QAction* ToolButton3 = nullptr;
    QAction* ctb_send_test_data = nullptr;

    // Main menu.
    QMenu* File1 = nullptr;
    QMenu* Data1 = nullptr;
    QAction* arch1 = nullptr;
    QAction* jour1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;

    // Events for the controller, sender first.
    std::function<void(QObject* Sender)> FonShow; // the first time the window is shown
    std::function<void(QObject* Sender, bool& CanClose)> FonCloseQuery;
    std::function<void(QObject* Sender)> FonStartMoveSize; // the user starts moving or sizing the window
    std::function<void(QObject* Sender)> FonEndMoveSize; // ... and has finished

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolBar();
    void buildMenu();
    QAction* addButton(const char* name, int image);
    void addGap(int width);
    void noteMoveOrSize(const QEvent* event);

    QToolBar* FToolBar = nullptr;
    QWidget* FClient = nullptr;
    QList<QPixmap> FImages;
    bool FShownOnce = false;
    bool FMoveSizing = false;
    QTimer FMoveSizeEnd;
};

} // namespace velomark

/*
 * Builds the main window's menu, tool bar and client area and passes the window's events to the
 * controller through the std::function callbacks it holds. The constructor builds the menu first,
 * then the tool bar, then the client area, and sizes the window so that the client area comes out
 * close to ClientWidth by ClientHeight. Each tool bar button is a QAction whose image-list index
 * is stored on the action as a property, so that buttonImage can read back what setButtonImage
 * showed. The move and resize events that come from the window system start a move-or-size and
 * restart a single-shot timer. When that timer runs out, the move-or-size counts as over.
 */
#include "app/main_window.h"

#include "app/toolbar_images.h"
#include "toolkit/theme_colors.h"

#include <QAction>
#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

namespace velomark {
namespace {

// The platform tells us when a window is moved or sized, but not when the user lets
// go of it; the drag counts as finished once the window has been still this long.
constexpr int kMoveSizeSettleMs = 300;

// A blank stretch of tool bar with a faint line in its middle.
class ToolGap : public QWidget {
public:
    ToolGap(int width, QWidget* parent)
        : QWidget(parent)
    {
        // The gap is as tall as the buttons, so the tool bar keeps its fixed height.
        setFixedSize(width, MainWindow::ToolBarHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Two vertical lines one pixel apart make the mark: a Mid-coloured one at the centre and a
        // Light one just right of it. With width 8 they fall at x=4 and x=5, and with a height of
        // 30 they run from y=4 to y=25.
        const int x = width() / 2;
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(x, 4, x, height() - 5);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(x + 1, 4, x + 1, height() - 5);
    }
};

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , FImages(toolbarImages())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Velomark_PC_program"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    buildMenu();
    buildToolBar();

    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("ClientArea"));
    FClient->setAutoFillBackground(true);
    setCentralWidget(FClient);
    setClientColor(ui::themeColor(0));

    // The tool bar height and the menu bar's preferred height are added to the client size, so the
    // central widget gets about 951 by 582 pixels.
    resize(ClientWidth, ClientHeight + ToolBarHeight + menuBar()->sizeHint().height());

    FMoveSizeEnd.setSingleShot(true);
    FMoveSizeEnd.setInterval(kMoveSizeSettleMs);
    // The timer is restarted by every user move or resize, so it fires only after 300 ms with no
    // such event. It then clears the flag, so that the next drag raises FonStartMoveSize again.
    connect(&FMoveSizeEnd, &QTimer::timeout, this, [this] {
        FMoveSizing = false;
        if (FonEndMoveSize)
            FonEndMoveSize(this);
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::setClientColor(const QColor& colour)
{
    QPalette pal = FClient->palette();
    pal.setColor(QPalette::Window, colour);
    FClient->setPalette(pal);
}

void MainWindow::buildMenu()
{
    File1 = menuBar()->addMenu(QStringLiteral("Файл"));
    File1->setObjectName(QStringLiteral("File1"));
    Data1 = menuBar()->addMenu(QStringLiteral("Данные"));
    Data1->setObjectName(QStringLiteral("Data1"));
    arch1 = Data1->addAction(QStringLiteral("Открыть файл архива *.rad"));
    arch1->setObjectName(QStringLiteral("arch1"));
    jour1 = Data1->addAction(QStringLiteral("Открыть файл журнала *.rjd"));
    jour1->setObjectName(QStringLiteral("jour1"));
    Help1 = menuBar()->addMenu(QStringLiteral("Помощь"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = Help1->addAction(QStringLiteral("О программе"));
    About1->setObjectName(QStringLiteral("About1"));
}

void MainWindow::buildToolBar()
{
    FToolBar = new QToolBar(this);
    FToolBar->setObjectName(QStringLiteral("ToolBar1"));
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    // Hiding the toggle action and blocking the context menu means the operator can't hide the
    // tool bar.
    FToolBar->toggleViewAction()->setVisible(false);
    FToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    FToolBar->setIconSize(QSize(ToolbarImageSize, ToolbarImageSize));
    FToolBar->setFixedHeight(ToolBarHeight);
    FToolBar->setStyleSheet(QStringLiteral("QToolBar { spacing: 0px; padding: 0px; border: 0px; }"));
    // Zero margins and zero spacing put the fixed-size buttons edge to edge, with only the ToolGap
    // widgets between them.
    FToolBar->layout()->setContentsMargins(0, 0, 0, 0);
    FToolBar->layout()->setSpacing(0);
    addToolBar(Qt::TopToolBarArea, FToolBar);

    ctb1 = addButton("ctb1", imgListShown);
    ctb2 = addButton("ctb2", imgDesignMode);
    ctb2->setCheckable(true);
    ctb2->setEnabled(false);
    addGap(35);
    ctb3 = addButton("ctb3", imgBarChart);
    ctb3->setEnabled(false);
    ctb3->setVisible(false);
    addGap(8);
    ctbStop = addButton("ctbStop", imgStopReading);
    ctbStop->setText(QStringLiteral("Stop"));
    // The Stop button shows text as well as its icon, so the fixed ButtonWidth that addButton set
    // is widened here into a minimum with no maximum.
    if (auto* b = qobject_cast<QToolButton*>(FToolBar->widgetForAction(ctbStop))) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setMinimumWidth(ButtonWidth);
        b->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    ctbStop->setVisible(false);
    ctbStart = addButton("ctbStart", imgStartReading);
    ctbStart->setVisible(false);
    addGap(8);
    ToolButton3 = addButton("ToolButton3", imgArchive);
    ToolButton3->setCheckable(true);
    addGap(8);
    ctb_send_test_data = addButton("ctb_send_test_data", imgTestData);
    ctb_send_test_data->setEnabled(false);
    ctb_send_test_data->setVisible(false);
}

QAction* MainWindow::addButton(const char* name, int image)
{
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    FToolBar->addAction(action);
    // The tool button made for the action gets the same object name and a fixed 31 by 30 size, so
    // it can be found by name.
    if (QWidget* w = FToolBar->widgetForAction(action)) {
        w->setObjectName(QLatin1String(name));
        w->setFixedSize(ButtonWidth, ToolBarHeight);
    }
    setButtonImage(action, image);
    return action;
}

void MainWindow::addGap(int width)
{
    QAction* gap = FToolBar->addWidget(new ToolGap(width, FToolBar));
    gap->setObjectName(QStringLiteral("ToolGap"));
}

void MainWindow::setButtonImage(QAction* button, int image)
{
    // An index outside the image list leaves the icon and the stored index as they were.
    if (!button || image < 0 || image >= FImages.size())
        return;
    button->setIcon(QIcon(FImages[image]));
    button->setProperty("imageIndex", image);
}

int MainWindow::buttonImage(const QAction* button) const
{
    // A null button, or one that setButtonImage never reached, gives -1.
    const QVariant v = button ? button->property("imageIndex") : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FonShow is raised only for the first show, not for any later ones.
    if (FShownOnce)
        return;
    FShownOnce = true;
    if (FonShow)
        FonShow(this);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The close goes ahead unless the handler sets canClose to false. With no handler the window
    // always closes.
    bool canClose = true;
    if (FonCloseQuery)
        FonCloseQuery(this, canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    noteMoveOrSize(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    noteMoveOrSize(event);
}

// Only moves and sizes that come from the window system (the user dragging the
// window) count; the program's own resizes do not.
void MainWindow::noteMoveOrSize(const QEvent* event)
{
    // Events from the program's own calls, and those that arrive while the window is hidden, are
    // ignored.
    if (!event->spontaneous() || !isVisible())
        return;
    // Only the first event of a drag raises the start. For example, with events at 0, 100 and 250
    // ms, the end fires at about 550 ms.
    if (!FMoveSizing) {
        FMoveSizing = true;
        if (FonStartMoveSize)
            FonStartMoveSize(this);
    }
    FMoveSizeEnd.start();
}

} // namespace velomark

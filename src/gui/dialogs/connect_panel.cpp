#include "dialogs/connect_panel.h"

#include "device/serial_ports.h"
#include "dialogs/com_port_inf.h"
#include "foundation/helpers.h"
#include "foundation/home.h"
#include "foundation/log.h"
#include "foundation/text_format.h"
#include "toolkit/buttons.h"
#include "toolkit/edits.h"
#include "toolkit/source_events.h"
#include "transfer/recorder_test.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

const QString kUnit = QStringLiteral("ConnectPanel");

constexpr int kStoreLines = 10;

// Where things are, in the panel's coordinates.
constexpr QRect kPanelRect(100, 100, 600, 400);
constexpr int kLineYs[] = { 45, 48, 155, 352, 355 };
constexpr QPoint kTitleAt(55, 5);
constexpr int kTitlePointSize = 25;
constexpr int kLabelPointSize = 12;
constexpr QRect kModeRect(70, 55, 0, 30); // width: the bar sizes itself
constexpr QRect kAddressRect(70, 90, 200, 27);
constexpr QRect kHostListBtnRect(280, 90, 40, 27);
constexpr QRect kPortRect(500, 90, 90, 27);
constexpr QRect kPeriodRect(490, 125, 100, 27);
constexpr QRect kDevAddressRect(280, 90, 40, 27);
constexpr QRect kPortListRect(90, 90, 100, 27);
constexpr QRect kSpeedListRect(470, 90, 120, 27);
constexpr QRect kTestRect(490, 300, 100, 27);
constexpr QRect kAddRect(370, 367, 120, 27);
constexpr QRect kCloseRect(490, 367, 100, 27);
constexpr QRect kHostPanelRect(230, 90, 150, 0); // height: the list's rows
// The result area: from (30, 180) down to the "Тест" button.
constexpr QRect kResultRect(30, 180, 540, 115);
constexpr int kSecondResultLineY = 200;

const char* const kBaudRates[velomark::dialogs::kBaudRateCount]
    = { "2400", "4800", "9600", "19200", "38400", "57600", "115200" };

// The port list shows each port's device path beside its name when it drops down; the
// closed list shows the name alone, which is what the test reads back.
class PortListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = velomark::dialogs::portListCaption(
            index.data(Qt::DisplayRole).toString(), index.data(Qt::UserRole).toString());
    }
};

TBaseEdit* makeField(QWidget* owner, const QRect& r, const QString& text)
{
    auto* e = new TBaseEdit(owner);
    e->setFont(velomark::ui::controlFont(12, true));
    e->setAlignment(Qt::AlignCenter);
    e->setGeometry(r);
    e->setText(text);
    return e;
}

TBaseButton* makeButton(QWidget* owner, const QRect& r, const QString& caption)
{
    auto* b = new TBaseButton(owner);
    b->setText(caption);
    b->setGeometry(r);
    return b;
}

// Whether the number at the end of a port name fits the byte a port number is held in
// (a longer one would wrap onto another port: COM257 is not COM1).
bool portNumberFits(const QString& name)
{
    qsizetype start = name.size();
    while (start > 0 && name.at(start - 1) >= QLatin1Char('0') && name.at(start - 1) <= QLatin1Char('9'))
        --start;
    bool ok = false;
    const uint number = name.mid(start).toUInt(&ok);
    return ok && number <= 255;
}

// Text with its top-left corner at `at`, inside the panel.
void textAt(QPainter& Canvas, const QRect& panel, const QPoint& at, const QString& text)
{
    Canvas.drawText(QRect(at, panel.bottomRight()), Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace

namespace velomark::dialogs {

QString addressStorePath()
{
    return homePath(QStringLiteral("settings/address.ini"));
}

namespace {

// The file's lines without their line ends; a last line end opens no further line.
QStringList storeLines(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& l : lines)
        l = l.trimmed(); // also the '\r' of a file written with CR LF
    return lines;
}

} // namespace

bool loadHostList(const QString& path, QString& hostList)
{
    hostList.clear();
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = storeLines(f.readAll());
    const qsizetype first = std::max<qsizetype>(0, lines.size() - kStoreLines);
    for (qsizetype i = lines.size() - 1; i >= first; --i)
        if (!lines[i].isEmpty())
            hostList += lines[i] + QLatin1Char(';');
    return true;
}

bool addHostToStore(const QString& path, const QString& host, bool& added)
{
    added = false;
    const QString h = host.trimmed();
    if (h.isEmpty())
        return false;
    QFile f(path);
    QByteArray bytes;
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bytes = f.readAll();
        f.close();
        if (storeLines(bytes).contains(h))
            return true;
    } else if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray line;
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        line += '\n'; // the last line had no line end
    line += h.toUtf8() + '\n';
    added = f.write(line) == line.size() && f.flush();
    return added;
}

int periodFromText(const QString& text)
{
    return std::max(digits_to_int(text.trimmed(), 1000), 1000);
}

QString notANumberText(const QString& text)
{
    return QStringLiteral("Неверное число: ") + text;
}

} // namespace velomark::dialogs

using namespace velomark::dialogs;

TConnectPanel::TConnectPanel(QWidget* AOwner)
    : TWidget_panel(AOwner)
{
    SetSize(kPanelRect);
    setgColor(velomark::ui::themeColor(0));
    setgFontColor(velomark::ui::themeColor(2));

    FRelay = new velomark::ui::SourceEventRelay(this);
    FAnswerTimer = new QTimer(this);
    FAnswerTimer->setSingleShot(true);
    connect(FAnswerTimer, &QTimer::timeout, this, [this] {
        if (FPending == PendingTest::Tcp)
            TestFalse();
    });

    FModeSelector = new TMultiButtonPanel(this, QStringLiteral("  Ethernet  ;COM;"));
    FModeSelector->setgButtonStyle(gr_btn_style2);
    FModeSelector->setgColor(velomark::ui::themeColor(4));
    FModeSelector->SetSize(QRect(kModeRect.x(), kModeRect.y(), FModeSelector->width(), kModeRect.height()));
    FModeSelector->FChangeIndex = [this](QObject*, int index) { ChangeRegim(index); };

    if (!loadHostList(addressStorePath(), FHostList))
        LogError(kUnit, QStringLiteral("Create"), QStringLiteral("failed to load hosts"));
    const QString firstHost = list_item(FHostList, 0);
    FAddressEdit = makeField(this, kAddressRect, firstHost.isEmpty() ? QString::fromLatin1(kDefaultHost) : firstHost);
    FHostListBtn = makeButton(this, kHostListBtnRect, QStringLiteral("..."));
    FHostListBtn->setEnabled(!FHostList.isEmpty());
    connect(FHostListBtn, &QPushButton::clicked, this, [this] { HostListClick(); });
    FPortEdit = makeField(this, kPortRect, QStringLiteral("502"));
    FPeriodEdit = makeField(this, kPeriodRect, QStringLiteral("1000"));
    FDevAddressEdit = makeField(this, kDevAddressRect, QStringLiteral("1"));

    FPortList = new QComboBox(this);
    FPortList->setFont(velomark::ui::controlFont(12));
    FPortList->setGeometry(kPortListRect);
    FPortList->setItemDelegate(new PortListDelegate(FPortList));
    FSpeedList = new QComboBox(this);
    FSpeedList->setFont(velomark::ui::controlFont(12));
    FSpeedList->setGeometry(kSpeedListRect);

    FTestBtn = makeButton(this, kTestRect, QStringLiteral("Тест"));
    connect(FTestBtn, &QPushButton::clicked, this, [this] { TestClick(); });
    FAddBtn = makeButton(this, kAddRect, QStringLiteral("Подключить"));
    FAddBtn->setEnabled(false);
    connect(FAddBtn, &QPushButton::clicked, this, [this] { PostLater(&TConnectPanel::DoAddAndClose); });
    FCloseBtn = makeButton(this, kCloseRect, QStringLiteral("Закрыть"));
    connect(FCloseBtn, &QPushButton::clicked, this, [this] { PostLater(&TConnectPanel::DoClosePanel); });

    FRegim = R_VELOWORKER_TCP;
    ShowModeControls();
    raise();
}

TConnectPanel::~TConnectPanel()
{
    // The source's thread ends here, so none of its events can reach the relay, which
    // goes with the other children afterwards (dropping what is still queued).
    FreeTcpSource();
    CloseHostList();
}

void TConnectPanel::setcurDeviceInf(const TDeviceInf& inf)
{
    if (FPending == PendingTest::Serial)
        FcurDeviceInf = inf;
}

void TConnectPanel::setgErrorMsg(const QString& msg)
{
    if (FPending == PendingTest::Serial)
        ShowErrorMsg(msg);
}

void TConnectPanel::ShowErrorMsg(const QString& msg)
{
    FErrorMsg = msg;
    update();
}

// ---- painting ----

void TConnectPanel::PaintContent(QPainter& Canvas)
{
    const QRect area = LocalRect();
    Canvas.setPen(velomark::ui::themeColor(11));
    for (const int y : kLineYs)
        Canvas.drawLine(0, y, area.width(), y);

    // The title in Tahoma 25, smaller when the face standing in for it would run past
    // the panel's edge or into the line below.
    QFont title = velomark::ui::controlFont(kTitlePointSize);
    const QString titleText = QStringLiteral("Подключение нового устройства:");
    const int titleRoom = area.width() - kTitleAt.x() - 5;
    const int titleHeight = kLineYs[0] - kTitleAt.y();
    while (title.pointSize() > 8) {
        const QFontMetrics fm(title);
        if (fm.horizontalAdvance(titleText) <= titleRoom && fm.height() <= titleHeight)
            break;
        title.setPointSize(title.pointSize() - 1);
    }
    Canvas.setPen(velomark::ui::themeColor(2));
    Canvas.setFont(title);
    textAt(Canvas, area, kTitleAt, titleText);

    Canvas.setFont(velomark::ui::controlFont(kLabelPointSize));
    if (ethernetMode()) {
        textAt(Canvas, area, QPoint(30, 93), QStringLiteral("IP:"));
        textAt(Canvas, area, QPoint(450, 93), QStringLiteral("Port:"));
    } else {
        textAt(Canvas, area, QPoint(30, 93), QStringLiteral("COM:"));
        textAt(Canvas, area, QPoint(210, 93), QStringLiteral("Адрес:"));
        textAt(Canvas, area, QPoint(360, 93), QStringLiteral("Скорость:"));
    }
    textAt(Canvas, area, QPoint(350, 128), QStringLiteral("Период опроса:"));
    textAt(Canvas, area, QPoint(30, 160), QStringLiteral("Результат теста соединения:"));

    if (!FConnectTF) {
        // A long failure text wraps inside the result area instead of leaving the panel.
        Canvas.drawText(kResultRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FErrorMsg);
    } else {
        textAt(Canvas, area, kResultRect.topLeft(), QStringLiteral("Соединение установлено"));
        textAt(Canvas, area, QPoint(kResultRect.x(), kSecondResultLineY),
            QStringLiteral("Серийный номер: ") + FcurDeviceInf.Serial.text());
    }
}

// ---- mode ----

void TConnectPanel::ChangeRegim(int index)
{
    FRegim = index == 0 ? R_VELOWORKER_TCP : R_VELOWORKER_485;
    if (FModeSelector->gItemIndex() != (index == 0 ? 0 : 1))
        FModeSelector->setgItemIndex(index == 0 ? 0 : 1);
    // A result belongs to the mode it was tested in: "Подключить" would otherwise add
    // the other kind of recorder with values nobody tested.
    ResetTest();
    ShowModeControls();
    if (!ethernetMode()) {
        FillPortList();
        FSpeedList->clear();
        for (const char* rate : kBaudRates)
            FSpeedList->addItem(QString::fromLatin1(rate));
        FSpeedList->setCurrentIndex(kBaudRateCount - 1); // 115200
    }
    update();
}

void TConnectPanel::ShowModeControls()
{
    const bool ethernet = ethernetMode();
    FAddressEdit->setVisible(ethernet);
    FHostListBtn->setVisible(ethernet);
    FPortEdit->setVisible(ethernet);
    FDevAddressEdit->setVisible(!ethernet);
    FPortList->setVisible(!ethernet);
    FSpeedList->setVisible(!ethernet);
    if (!ethernet)
        CloseHostList();
}

void TConnectPanel::FillPortList()
{
    FPortList->clear();
    const auto ports = velomark::device::serial_ports();
    const TFunctionClass f;
    int widest = FPortList->width();
    const QFontMetrics fm(FPortList->font());
    for (const QString& name : COMPortList) {
        QString path;
        const int number = f.GetNumFromName(name);
        for (const auto& p : ports)
            if (p.number == number)
                path = p.path;
        FPortList->addItem(name, path);
        widest = std::max(widest, fm.horizontalAdvance(portListCaption(name, path)) + 30);
    }
    FPortList->view()->setMinimumWidth(widest);
}

// ---- the test ----

void TConnectPanel::ResetTest()
{
    FConnectTF = false;
    FErrorMsg.clear();
    FAddBtn->setEnabled(false);
    FTestBtn->setEnabled(true);
    FPending = PendingTest::None;
    FAnswerTimer->stop();
    ++FTestGeneration;
    FreeTcpSource();
    update();
}

void TConnectPanel::FreeTcpSource()
{
    if (!FTcpTest)
        return;
    // Whatever this source still reports is about a test that is over.
    ++FTestGeneration;
    if (FPending == PendingTest::Tcp) {
        FPending = PendingTest::None;
        FAnswerTimer->stop();
    }
    FTcpTest.reset(); // the temporary source: post stop, join
}

void TConnectPanel::TestClick()
{
    CloseHostList();
    ResetTest();
    FPeriod = periodFromText(FPeriodEdit->text());

    if (ethernetMode()) {
        const QString host = FAddressEdit->text().trimmed();
        if (host.isEmpty()) {
            TestEnded(false);
            return;
        }
        bool ok = false;
        const uint port = FPortEdit->text().trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            ShowErrorMsg(notANumberText(FPortEdit->text()));
            TestEnded(false);
            return;
        }
        FHost = host;
        FPort = static_cast<std::uint16_t>(port);
        // the core's test of a recorder, its answer handed to the UI thread by the relay
        auto* relay = FRelay;
        FTcpTest = std::make_unique<velomark::remote::RecorderTest>(
            nullptr, [relay](std::function<void()> call) { relay->post(std::move(call)); });
        FTcpTest->setAnswerWaitMs(std::numeric_limits<int>::max()); // the dialog's own timer gives up
        FTcpTest->onPassed = [this] {
            if (FPending == PendingTest::Tcp)
                TestTrue();
        };
        // the test has let go of its source already
        FTcpTest->onFailed = [this](velomark::remote::RecorderTest::Failure, const QString&) { TestFalse(false); };
        FPending = PendingTest::Tcp;
        FTestBtn->setEnabled(false);
        FAnswerTimer->start(FAnswerWaitMs);
        velomark::remote::RecorderAddress address;
        address.host = FHost;
        address.port = FPort;
        FTcpTest->start(address); // the serial number
        return;
    }

    const QString portName = FPortList->currentIndex() >= 0 ? FPortList->currentText() : QString();
    const std::uint8_t portNum = portName.isEmpty() ? 0 : TFunctionClass().GetNumFromName(portName);
    if (portNum == 0 || !portNumberFits(portName)) {
        TestEnded(false);
        return;
    }
    bool ok = false;
    const uint address = FDevAddressEdit->text().trimmed().toUInt(&ok);
    if (!ok || address > 255) {
        ShowErrorMsg(notANumberText(FDevAddressEdit->text()));
        TestEnded(false);
        return;
    }
    FPortNum = portNum;
    FBaundRate = static_cast<std::uint8_t>(FSpeedList->currentIndex() + 1);
    FDevAddress = static_cast<std::uint8_t>(address);
    if (!onTestRTU) {
        TestEnded(false);
        return;
    }
    FPending = PendingTest::Serial;
    FTestBtn->setEnabled(false);
    onTestRTU(this); // the controller may answer with TestTF before this returns
}

void TConnectPanel::TestTrue()
{
    if (!FTcpTest)
        return;
    FPending = PendingTest::None;
    FAnswerTimer->stop();
    FConnectTF = true;
    FTestBtn->setEnabled(true);
    FAddBtn->setEnabled(true);
    FcurDeviceInf = FTcpTest->deviceInf();
    const QString routine = QStringLiteral("TestTrue");
    bool added = false;
    if (!addHostToStore(addressStorePath(), FHost, added))
        LogError(kUnit, routine, QStringLiteral("filed to add new address to store: ") + FHost);
    else if (added)
        LogInfo(kUnit, routine, QStringLiteral("Add new address to store: ") + FHost);
    // "..." offers the address from now on.
    loadHostList(addressStorePath(), FHostList);
    FHostListBtn->setEnabled(!FHostList.isEmpty());
    update();
    LogInfo(kUnit, routine,
        QStringLiteral("Test TCP connection was done: host = ") + FHost + QStringLiteral(", port = ")
            + QString::number(FPort));
    LogInfo(kUnit, routine, QStringLiteral("Connect to device: ") + FcurDeviceInf.Serial.text());
    TestEnded(true);
}

void TConnectPanel::TestFalse(bool freeSource)
{
    FPending = PendingTest::None;
    FAnswerTimer->stop();
    if (freeSource)
        FreeTcpSource(); // a late answer of this source is not a success any more
    FConnectTF = false;
    FErrorMsg = QStringLiteral("Соединение не установлено");
    LogError(kUnit, QStringLiteral("TestFalse"),
        QStringLiteral("Test TCP FAILED: host = ") + FHost + QStringLiteral(", port = ") + QString::number(FPort));
    FAddBtn->setEnabled(false);
    FTestBtn->setEnabled(true);
    update();
    TestEnded(false);
}

void TConnectPanel::TestTF(bool TestResult)
{
    FTestBtn->setEnabled(true);
    if (FPending != PendingTest::Serial)
        return;
    FPending = PendingTest::None;
    FConnectTF = TestResult;
    FAddBtn->setEnabled(TestResult);
    if (TestResult)
        LogInfo(kUnit, QStringLiteral("TestTF"), QStringLiteral("Connect to device: ") + FcurDeviceInf.Serial.text());
    update();
    TestEnded(TestResult);
}

void TConnectPanel::TestEnded(bool ok)
{
    if (!FAutoAdd)
        return;
    FAutoAdd = false;
    auto done = std::move(FAutoDone);
    FAutoDone = nullptr;
    if (ok)
        PostLater(&TConnectPanel::DoAddAndClose, std::move(done));
    else if (done)
        done(false);
}

// ---- closing ----

bool TConnectPanel::DoAddAndClose()
{
    // Only a recorder whose test succeeded is added: the mode may have changed or a new
    // test begun between the press and its handling.
    if (FClosed || !FConnectTF)
        return false;
    FClosed = true; // once: a second press before the dialog is gone adds nothing
    FAddBtn->setEnabled(false);
    FreeTcpSource();
    CloseHostList();
    LogInfo(kUnit, QStringLiteral("DoAddAndClose"), QStringLiteral("AddAndClose connection panel"));
    if (onAddAndClose)
        onAddAndClose(this); // the dialog may be gone when this returns
    return true;
}

bool TConnectPanel::DoClosePanel()
{
    if (FClosed)
        return false;
    FClosed = true;
    FreeTcpSource();
    CloseHostList();
    LogInfo(kUnit, QStringLiteral("DoClosePanel"), QStringLiteral("Close connection panel"));
    if (onClosePanel)
        onClosePanel(this); // the dialog may be gone when this returns
    return true;
}

void TConnectPanel::PostLater(bool (TConnectPanel::*routine)(), std::function<void(bool)> done)
{
    // Posted to the application, not to the dialog, so that the controller can destroy
    // the dialog inside the event it raises.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<TConnectPanel>(this), routine, done = std::move(done)] {
            if (!self)
                return;
            const bool raised = (self.data()->*routine)();
            if (done)
                done(raised);
        },
        Qt::QueuedConnection);
}

// ---- remembered addresses ----

void TConnectPanel::HostListClick()
{
    if (FHostList.isEmpty())
        return;
    CloseHostList();
    auto* list = new TFocus_select_panel(this, FHostList, 1);
    list->SetSize(QRect(kHostPanelRect.x(), kHostPanelRect.y(), kHostPanelRect.width(), list->height()));
    list->grid()->FitColumns();
    list->FOnMouseLeave = [this, list](QObject*) {
        if (list->FIndex < 0) // a choice just made is still on show
            CloseHostList();
    };
    list->FSelectText = [this](QObject*, int, const QString& text) {
        FAddressEdit->setText(text);
        CloseHostList();
    };
    FHostPanel = list;
    list->show();
    list->raise();
}

void TConnectPanel::CloseHostList()
{
    // Called from the list's own events: it is hidden now and deleted later.
    TFocus_select_panel* list = FHostPanel;
    FHostPanel = nullptr;
    if (!list)
        return;
    list->FOnMouseLeave = nullptr;
    list->FSelectText = nullptr;
    list->hide();
    list->deleteLater();
}

// ---- "Тест" then "Подключить" ----

void TConnectPanel::ConnectEthernet(const QString& host, int port, int period, std::function<void(bool added)> done)
{
    TestEnded(false); // a call still waiting for its outcome has lost it
    ChangeRegim(0);
    FAddressEdit->setText(host);
    FPortEdit->setText(QString::number(port));
    FPeriodEdit->setText(QString::number(period));
    FAutoAdd = true;
    FAutoDone = std::move(done);
    TestClick();
}

void TConnectPanel::ConnectSerial(
    const QString& portName, int devAddress, int baudRate, int period, std::function<void(bool added)> done)
{
    TestEnded(false); // a call still waiting for its outcome has lost it
    ChangeRegim(1);
    int at = FPortList->findText(portName, Qt::MatchFixedString);
    if (at < 0) {
        FPortList->addItem(portName, QString());
        at = FPortList->count() - 1;
    }
    FPortList->setCurrentIndex(at);
    FDevAddressEdit->setText(QString::number(devAddress));
    FSpeedList->setCurrentIndex(std::clamp(baudRate, 1, kBaudRateCount) - 1);
    FPeriodEdit->setText(QString::number(period));
    FAutoAdd = true;
    FAutoDone = std::move(done);
    TestClick();
}

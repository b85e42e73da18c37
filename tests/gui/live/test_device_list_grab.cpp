// Pictures to look at, not checks: the device list with two recorders and a section
// of each kind open, and the source selection panel with a choice made. Run with
// --gtest_also_run_disabled_tests --gtest_filter='*Grab*' and VELOMARK_GRAB_DIR=FOLDER.

#include "live/device_list.h"
#include "live/source_panel.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Builds one recorder entry from a device number, serial and connection kind. Only channel 0 gets
// a name and a unit; the brace initialisation leaves every other channel setting
// value-initialised.
velomark::live::RecorderEntry recorder(int number, const QString& serial, TConnection_regim kind)
{
    TDeviceID id;
    id.deviceID = std::int16_t(number);
    id.Serial = serial;
    id.conn_type = kind;
    TChannelSettingsArray settings {};
    settings[0].name_of_channel = QStringLiteral("Температура");
    settings[0].unit_of_measure = QStringLiteral("°C");
    return velomark::live::recorderEntry(id, settings);
}

} // namespace

TEST(DeviceListGrab, DISABLED_ListAndSourcePanel)
{
    const QString dir = qEnvironmentVariable("VELOMARK_GRAB_DIR");
    // The test stops when no output folder is given. mkpath also creates any missing parent
    // folders, so a new path works.
    ASSERT_FALSE(dir.isEmpty()) << "set VELOMARK_GRAB_DIR";
    QDir().mkpath(dir);

    QWidget window;
    window.resize(951, 582);
    // The list and the panel are children of window, so they are deleted along with it at the end
    // of the test.
    auto* list = new TDataPanel(&window);
    list->setGeometry(0, 0, 250, 582);
    auto* panel = new TSourcePanel(&window);
    window.show();
    // The standalone list and the panel's own list get the same two recorders, so both pictures
    // show the same content.
    for (auto* target : { list, panel->cDataPanel }) {
        TexpandField* first = target->AddRecorder(recorder(1, QStringLiteral("1234567"), R_VELOWORKER_TCP));
        TexpandField* second = target->AddRecorder(recorder(2, QStringLiteral("7654321"), R_VELOWORKER_485));
        first->ToggleSections();
        first->ToggleSection(0);
        second->ToggleSections();
        second->ToggleSection(1);
        second->ToggleSection(2);
    }
    // The panel is hidden so the first picture shows only the list. processEvents lets layout and
    // painting finish before the grab.
    panel->hide();
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(dir + QStringLiteral("/device_list.png")));

    // The list scrolled to its end.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    // The scrolled position has to be painted before it is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(dir + QStringLiteral("/device_list_end.png")));
    // The list is scrolled back to its top, so the next picture shows it from its start.
    list->verticalScrollBar()->setValue(0);

    panel->SetTypeOfSG();
    panel->AssignListOfSource(QStringLiteral("|1;0;0|1;0;5|2;1;3|2;2;0|2;2;11|"));
    // The list is disabled, and the panel is shown and raised above it, so the last picture shows
    // the panel with its choice over an inactive list.
    list->setEnabled(false);
    panel->show();
    panel->raise();
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(dir + QStringLiteral("/source_panel.png")));
}

// The live area of the base panel: the child panels it hosts, design mode and the
// distribution of each new set of values to their widgets. Until the child panels
// exist the live area holds nothing and a delivered set of values changes no widget.

#include "live/base_panel.h"

void TBasePanel::CreateLiveArea() { }

void TBasePanel::DestroyLiveArea() { }

void TBasePanel::DistributeValues(const velomark::device::DeviceValues& values)
{
    (void)values;
}

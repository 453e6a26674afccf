#pragma once

// The gallery's pictures of the device dialog's module settings: the
// controls area for a relay, a dimmer, a keypad, a thermostat and a
// sprinkler, and the three settings sheets, each over a demo house device.

#include <QPixmap>

class CGallery;

QPixmap ModuleSettingsRelay(CGallery& gallery);
QPixmap ModuleSettingsDimmer(CGallery& gallery);
QPixmap ModuleSettingsKeypad(CGallery& gallery);
QPixmap ModuleSettingsThermostat(CGallery& gallery);
QPixmap ModuleSettingsSprinkler(CGallery& gallery);
QPixmap IoLincSheet(CGallery& gallery);
QPixmap EzioSheet(CGallery& gallery);
QPixmap MotionSensorSheet(CGallery& gallery);

#pragma once

// The gallery's pictures of the device dialog, one per kind of device of the
// demo house, and of the X10 module definition dialog.

#include <QPixmap>

class CGallery;

QPixmap DeviceDialogRelay(CGallery& gallery);
QPixmap DeviceDialogDimmer(CGallery& gallery);
QPixmap DeviceDialogSprinkler(CGallery& gallery);
QPixmap DeviceDialogThermostat(CGallery& gallery);
QPixmap DeviceDialogIOModule(CGallery& gallery);
QPixmap DeviceDialogMotionSensor(CGallery& gallery);
QPixmap DeviceDialogX10(CGallery& gallery);
QPixmap DeviceX10Options(CGallery& gallery);

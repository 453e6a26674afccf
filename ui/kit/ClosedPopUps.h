#pragma once

// A pop-up button acts only on the choice the user makes in its open menu.
// Qt's combo box, closed, also steps its choice and tells it as `activated`
// on a wheel turn and on an arrow, page, Home or End key or a typed letter:
// a window scrolled under the pointer, or a key meant for a list, would
// switch a thermostat or readdress a device. So, for every combo box of the
// application, made now or later:
// - a wheel turn over a closed one goes on to what lies around it (its scroll
//   area scrolls), and gives it no focus;
// - those keys open it instead (a letter then picks its item in the open
//   list), where a click or Return chooses.
// An editable one keeps its text's keys (Home, End, letters). A spin box
// (a date or time too) likewise lets a wheel turn pass unless it has the
// focus, where the user works in it.

class QApplication;

// Once, by the application object.
void InstallClosedPopUpRules(QApplication& application);

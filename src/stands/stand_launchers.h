#pragma once
// The main window's launchers of the stand windows: each hands the "Adr:"
// address over before it shows its window modally and again after the
// window closes, whatever address the stand used meanwhile.
#include <cstdint>

class QDialog;
class QWidget;

// The value of the main window's "Adr:" field (AdrConEdit), rounded, as a
// station address; 0 when the window has no such field.
uint8_t MainWindowAddress(const QWidget* mainWindow);

// Shows the stand modally with the address hand-over; adrIntoWord1 also puts
// the address into command word 1 and clears word 2 first (the window's
// showing clears both again). Returns the dialog's result.
int ShowStandWindow(QDialog* stand, const QWidget* mainWindow, bool adrIntoWord1);

void LaunchTestAin(const QWidget* mainWindow);     // "Test AIN" (bbTestAINClick)
void LaunchTestFormAll(const QWidget* mainWindow); // "Тестирование Ver.1" (bbTestOldClick)
void LaunchDuvedaForm3(const QWidget* mainWindow); // "Дистанционное RS232 (ver2)" (BitBtn28Click)
void LaunchTestFormAps(const QWidget* mainWindow); // "Проверка АПС" (BitBtn30Click)

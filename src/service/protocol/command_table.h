#pragma once
// The service protocol: every (group, command) pair the terminal sends, with
// its log text, its argument and result word counts, and whether it is a
// normal command (needs synchronized data) or a setup command.
#include <QString>

#include <cstdint>
#include <span>

enum class ServiceCommandKind : uint8_t {
    Normal, // ExecuteCommand
    Setup,  // ExecuteSetupCommand
};

struct ServiceCommandInfo {
    uint8_t group;
    uint8_t command;
    const char* text; // the log line without its trailing blank
    uint8_t wordsOut;
    uint8_t wordsIn;
    ServiceCommandKind kind;

    // The line as it goes into MemoTotal: the text and one blank.
    QString logLine() const { return QString::fromUtf8(text) + QLatin1Char(' '); }
};

std::span<const ServiceCommandInfo> ServiceCommandTable();
// nullptr for a pair the terminal never sends.
const ServiceCommandInfo* FindServiceCommand(uint8_t group, uint8_t command);

#pragma once

#include <QString>

// Outcome of one ICMP echo. NoProbe means no echo could be sent at all on this system
// (no ICMP socket is allowed), which is not the same as a module that does not answer.
enum class TPingResult { Reply, NoReply, NoProbe };

struct TPingOutcome {
    TPingResult result = TPingResult::NoProbe;
    QString sReason; // the system's reason when no probe was possible
};

// One echo request carrying "Hello,World", 500 ms for the reply.
TPingOutcome PingHostEx(const QString& AsIp, int AiTimeoutMs = 500);
bool PingHost(const QString& AsIp);

// What the operator can do when PingHostEx answers NoProbe.
QString PingRemedyText();

#pragma once

#include "privhelper/PrivRequest.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

// The privileged helper beside the program (atconfig-privhelper). A program with a file
// capability would run any local user's Qt plugin with it, so whatever needs a privilege is
// asked of the helper, one request per run.
QString PrivHelperPath();

// The group whose members may run the installed helper.
QString PrivHelperGroup();

struct TrPrivFailure {
    int iErr = 0;
    QString sWhy;
    // The helper could not be started: sRemedy says what the user can do about it.
    bool bNotRun = false;
    QString sRemedy;
};

// Starts the helper with an empty environment and only its end of a socket pair, sends
// ARequest as one datagram and waits for the reply. The descriptors it passes back go to
// AFds (the caller closes them). False when the helper could not be run or gave no valid
// reply; a refusal is a valid reply (AReply.FStatus).
bool CallPrivHelper(const std::vector<std::uint8_t>& ARequest, TrPrivReply& AReply, QList<int>& AFds,
                    TrPrivFailure& AFail);

// "the helper refused: <status>" with the system's reason when there is one.
QString PrivRefusalText(const TrPrivReply& AReply);

// The system's text for an errno value.
QString SysErrorText(int AiErr);

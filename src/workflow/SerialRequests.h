#pragma once

class ISend;

// The serial-only requests. Both write to the port's single device; the transport pauses
// after each write, and may be gone after a pause.

// "+++", a pause of ENTER_CONFIG_PAUSE_MS with events handled, then "a". False when the
// transport went away meanwhile.
bool EnterConfigState(ISend* ASend);
// "AT+ENTM\r": back to transparent transmission.
void LeaveConfigState(ISend* ASend);

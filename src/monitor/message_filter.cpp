/*
 * Gives each message kind its label for the "Show" menu; a value outside the enum matches no case
 * and yields an empty view.
 */
#include "monitor/message_filter.h"

namespace quillon {

std::string_view MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::kNotes: return "Notes";
    case MessageKind::kControllers: return "Controllers";
    case MessageKind::kProgramChanges: return "Program Changes";
    case MessageKind::kPitchBendAndPressure: return "Pitch Bend and Pressure";
    case MessageKind::kSystemExclusive: return "System Exclusive";
    case MessageKind::kClockAndRealTime: return "Clock and Real-Time";
  }
  return "";
}

}  // namespace quillon

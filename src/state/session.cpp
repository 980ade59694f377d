/*
 * Holds one session; a fresh one is assigned over it, keeping references valid.
 */
#include "state/session.h"

namespace tintaro {

Session& session() {
    static Session running;
    return running;
}

void freshSession() {
    session() = Session{};
}

}  // namespace tintaro

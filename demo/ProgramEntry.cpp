// The program entry: a soccer match between the two demonstration teams, in a window,
// until the window is closed. A stop of the program is reported on standard error and
// ends it with status 1.
#include "Main.h"
#include "OrvekValtimor.h"
#include "VelmDiagnostics.h"

int main()
{
    try {
        kv::playSoccer(demo::team1(), demo::team2());
        return 0;
    } catch (const velm::Failure& failure) {
        return velm::reportFailure(failure);
    }
}

#pragma once

#include "app/SongDocumentServices.h"

#include <memory>

class ProgramAccess;

/** The program's side of the song documents' services: the work area's lanes, the song player
    and the main window, each looked up through the program access at every call, so a document
    works the same before, while and after any of them exists (without one, nothing happens and
    the queries answer false). ProgramWiring owns it for the program's whole run. Message thread
    only.
*/
class ProgramWiringDocuments
{
public:
    explicit ProgramWiringDocuments (ProgramAccess& program);
    ~ProgramWiringDocuments();

    /** Points the lanes, playback and window members of services here (the analysis runs stay). */
    void installIn (SongDocumentServices& services);

private:
    class Lanes;
    class Playback;
    class Window;

    std::unique_ptr<Lanes> lanes;
    std::unique_ptr<Playback> playback;
    std::unique_ptr<Window> window;
};

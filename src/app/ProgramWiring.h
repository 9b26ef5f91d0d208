#pragma once

#include <memory>

class AppLookAndFeel;
class CoreServices;
class MainView;
class TheApp;
class WorkAreaAnalysisLanes;
class JuceWaveformRendererFactory;

/** Every door between the core and the program, in one place: which program object stands
    behind each interface the core declares (CoreServices' members). A reader looking for the
    implementation of a door starts here. The application object owns it for its whole run and
    installs it when its services are installed. Message thread only. */
class ProgramWiring
{
public:
    ProgramWiring (TheApp& app, AppLookAndFeel& lookAndFeel);
    ~ProgramWiring();

    /** Puts the program's objects behind the core's interfaces in services. */
    void install (CoreServices& services);

    /** Takes them out again (at the end of shutdown, before the services go). */
    void uninstall (CoreServices& services);

private:
    TheApp& app;
    AppLookAndFeel& lookAndFeel;
    std::unique_ptr<MainView> mainView;
    std::unique_ptr<WorkAreaAnalysisLanes> analysisLanes;
    std::unique_ptr<JuceWaveformRendererFactory> rendererFactory;
};

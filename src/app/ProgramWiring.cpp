#include "app/ProgramWiring.h"

#include "app/CoreServices.h"
#include "app/TheApp.h"
#include "model/MainView.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/WaveformJuceRenderer.h"
#include "ui/WorkAreaAnalysisLanes.h"
#include "ui/settings/AppLookAndFeel.h"

namespace
{
/** The main window as the core sees it: the application's command states and the main
    component's zoom (nothing while there is no window). */
class ApplicationMainView final : public MainView
{
public:
    explicit ApplicationMainView (TheApp& application) : app (application) {}

    void refreshCommandStatus() override { app.getCommandManager().commandStatusChanged(); }

    void zoomToFit (int commandId, double time) override
    {
        if (auto* window = app.getMainWindow())
            if (auto* main = window->getMainComponent())
                main->zoomToFit (commandId, time);
    }

private:
    TheApp& app;
};
} // namespace

ProgramWiring::ProgramWiring (TheApp& application, AppLookAndFeel& lookAndFeelToUse)
    : app (application),
      lookAndFeel (lookAndFeelToUse),
      mainView (std::make_unique<ApplicationMainView> (application)),
      analysisLanes (std::make_unique<WorkAreaAnalysisLanes> (
          [&application] { return application.getWaveformWorkArea(); },
          [&application] { return application.getMarkerLabelSets().getLabelSet (IDs::ChordLabelSet); })),
      rendererFactory (std::make_unique<JuceWaveformRendererFactory>())
{
}

ProgramWiring::~ProgramWiring() = default;

void ProgramWiring::install (CoreServices& services)
{
    services.commandManager = &app.getCommandManager();
    services.mainView = mainView.get();
    services.markerPalette = &lookAndFeel;
    services.rendererFactory = rendererFactory.get();
    services.analysisLanes = analysisLanes.get();
}

void ProgramWiring::uninstall (CoreServices& services)
{
    services.analysisLanes = nullptr;
    services.rendererFactory = nullptr;
    services.markerPalette = nullptr;
    services.mainView = nullptr;
    services.commandManager = nullptr;
}

/*
 * Passes each changed setting on to whatever shows it. A property change in either settings tree
 * goes first to applyToModels, which works without a main window, and then to applyToMainWindow,
 * which gives up quietly when the view it needs does not exist. Keys that neither method knows
 * have no effect. Nothing is applied at construction; only later changes are followed.
 */
#include "ui/SettingsObserver.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/ChordsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformView.h"
#include "ui/WaveformWorkArea.h"
#include "ui/WorkspaceComponent.h"
#include "ui/settings/AppLookAndFeel.h"

namespace
{
// Each step may be null while the window is being built or is absent, so callers must test the
// result.
WorkspaceComponent* findWorkspace (ProgramAccess& program)
{
    auto* window = program.getMainWindow();
    auto* content = window != nullptr ? window->getMainComponent() : nullptr;
    return content != nullptr ? content->getWorkspace() : nullptr;
}
} // namespace

SettingsObserver::SettingsObserver (AppSettings& settings, ChordsDataModel& chordsModel, ViewAreaDataModel& viewAreaModel)
    : appTree (settings.getAppSettingsTree()),
      uiTree (settings.getUiStateTree()),
      chords (chordsModel),
      viewArea (viewAreaModel)
{
    // JUCE ties a listener to the ValueTree object it was added to, not to the shared data behind
    // it. The trees are therefore kept as members, and removal uses the same two objects.
    appTree.addListener (this);
    uiTree.addListener (this);
}

SettingsObserver::~SettingsObserver()
{
    appTree.removeListener (this);
    uiTree.removeListener (this);
}

void SettingsObserver::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Only the two trees' own values: their children (none today) are not display settings.
    if (tree != appTree && tree != uiTree)
        return;
    // A removed property also ends up here and reads as void, which the casts below turn into 0 or
    // false.
    const auto value = tree[key];
    applyToModels (key, value);
    applyToMainWindow (key, value);
}

void SettingsObserver::applyToModels (const juce::Identifier& key, const juce::var& value)
{
    if (key == IDs::ChordNotationFormat)
        chords.setChordNotationFormat ((int) value);
    else if (key == IDs::AutoScroll)
        viewArea.setAutoScrollType ((ViewAreaDataModel::AutoScrollType) (int) value);
    else if (key == IDs::ZoomRefPt)
        viewArea.zoomRefPoint = (int) value;
    else if (key == IDs::MouseWheelAction)
        viewArea.mouseWheelAction = (int) value;
    else if (key == IDs::MarkerTracksScaleFactor)
    {
        // The lanes' process-wide scale: the work area follows only a real change of it.
        const auto scale = (float) (double) value;
        // The value is narrowed to float before the comparison, so a setting such as 1.1 equals
        // the stored scale when it is written again.
        if (getMarkerTracksScaleFactorGlobal() == scale)
            return;
        // The global scale is set even when there is no workspace to tell.
        setMarkerTracksScaleFactorGlobal (scale);
        if (auto* program = getProgramAccess())
            if (auto* workspace = findWorkspace (*program))
                workspace->setMarkerTracksScaleFactor (scale);
    }
}

void SettingsObserver::applyToMainWindow (const juce::Identifier& key, const juce::var& value)
{
    auto* program = getProgramAccess();
    if (program == nullptr)
        return;

    // Handled before the work area lookup, since the bottom panel needs only the workspace.
    if (key == IDs::BottomPanelScaleFactor)
    {
        if (auto* workspace = findWorkspace (*program))
            workspace->setBottomPanelScaleFactor ((float) (double) value);
        return;
    }

    auto* workArea = program->getWaveformWorkArea();
    if (workArea == nullptr)
        return;
    if (key == IDs::StemsAsMono)
        workArea->getWaveformView().setStemsAsMono ((bool) value);
    else if (key == IDs::StemsColorBg)
        workArea->setStemsColourBackground ((bool) value);
    else if (key == IDs::ShowNumBarsInSection)
        workArea->repaint();
}

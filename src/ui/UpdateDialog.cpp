/*
 * Builds the panel that announces a newer release and reports the user's choice through callbacks
 * and the window's modal result. The three buttons first pass on the toggle's state, then end the
 * window with 1 for the download page or -1 otherwise; ignoring also reports the version in
 * between. The panel opens no download page and stores no setting itself, so its owner has to set
 * the callbacks and the window, and whichever is unset is skipped. Whether there is a message
 * decides both the panel's height and its layout.
 */
#include "ui/UpdateDialog.h"

#include "services/UpdateCheck.h"
#include "ui/settings/ThemeColours.h"

UpdateDialog::UpdateDialog (const juce::String& version, const juce::String& message, bool dontCheckInitially,
                            const juce::String& releaseNotesAddress)
    : releaseNotesLink ("View release notes", juce::URL (releaseNotesAddress)),
      hasMessage (message.trim().isNotEmpty()), shownVersion (version)
{
    titleLabel.setText (juce::String ("A new version of ") + UpdateCheck::kAppName + " is available!",
                        juce::dontSendNotification);
    titleLabel.setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    versionLabel.setText ("Version " + version + " is available.  You have version "
                              + UpdateCheck::getRunningVersionString(),
                          juce::dontSendNotification);
    versionLabel.setFont (juce::Font (20.0f));
    versionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (versionLabel);

    // A message of nothing but whitespace counts as none, because hasMessage was worked out from
    // the trimmed text.
    if (hasMessage)
    {
        messageLabel.setText (message.trim(), juce::dontSendNotification);
        messageLabel.setFont (juce::Font (16.0f));
        messageLabel.setJustificationType (juce::Justification::centred);
        // A scale of 1 keeps long text from being squeezed horizontally to fit.
        messageLabel.setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (messageLabel);
    }

    // The link button sets its address as tooltip when constructed; this clears it.
    releaseNotesLink.setTooltip ({});
    // Without a configured page there is nothing to link to.
    releaseNotesLink.setEnabled (releaseNotesAddress.isNotEmpty());
    addAndMakeVisible (releaseNotesLink);

    dontCheckToggle.setToggleState (dontCheckInitially, juce::dontSendNotification);
    // The toggle has already flipped when this runs, so the new state is reported at once and does
    // not depend on how the window is closed later.
    dontCheckToggle.onClick = [this]
    {
        if (storeDontCheck)
            storeDontCheck (dontCheckToggle.getToggleState());
    };
    addAndMakeVisible (dontCheckToggle);

    downloadPageButton.onClick = [this] { finish (1); };
    // Follows the same order as finish(), with ignoreRelease placed before the window ends.
    ignoreButton.onClick = [this]
    {
        if (storeDontCheck)
            storeDontCheck (dontCheckToggle.getToggleState());
        if (ignoreRelease)
            ignoreRelease (shownVersion);
        if (dialogWindow != nullptr)
            dialogWindow->exitModalState (-1);
    };
    laterButton.onClick = [this] { finish (-1); };
    for (auto* b : { &downloadPageButton, &ignoreButton, &laterButton })
        addAndMakeVisible (b);

    lookAndFeelChanged();
    // Comes last because setting the size triggers resized(), which lays out the children. The
    // message row and its gap take 49 of the extra 50 pixels.
    setSize (600, hasMessage ? 250 : 200);
}

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::finish (int result)
{
    if (storeDontCheck)
        storeDontCheck (dontCheckToggle.getToggleState());
    if (dialogWindow != nullptr)
        dialogWindow->exitModalState (result);
}

void UpdateDialog::lookAndFeelChanged()
{
    // The colour is copied into the button, so it has to be looked up again whenever the theme
    // changes.
    laterButton.setColour (juce::TextButton::buttonColourId, findColour (ThemeColours::controlSurface));
}

void UpdateDialog::paint (juce::Graphics& g)
{
    const auto base = findColour (juce::AlertWindow::backgroundColourId);
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (base.brighter (0.1f), w * 0.5f, 0.0f, base.darker (0.05f), w * 0.55f, h,
                                             false));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void UpdateDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    // Takes no more than is left, so in a panel that is too small the lower rows shrink to zero
    // height.
    auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    titleLabel.setBounds (take (45));
    take (5);
    versionLabel.setBounds (take (25));
    take (10);
    if (hasMessage)
    {
        messageLabel.setBounds (take (44));
        take (5);
    }
    releaseNotesLink.setBounds (take (25));
    take (5);

    // The toggle and button rows are cut from the bottom upwards. At height 200 the rows above use
    // 115 of the 180 available and these use 63, leaving 2 spare.
    auto toggleRow = area.removeFromBottom (juce::jmin (20, area.getHeight()));
    area.removeFromBottom (juce::jmin (15, area.getHeight()));
    const auto buttons = area.removeFromBottom (juce::jmin (28, area.getHeight()));

    const int w = getLocalBounds().reduced (10).getWidth();
    // Splits the width into thirds, with the last one absorbing the rounding. At 600 wide, w is
    // 580 and t and r are 193, so the buttons start at 18, 211 and 404 with widths 177, 177 and
    // 178, which leaves 16 pixels between neighbours.
    const int t = juce::jmin (w, w / 3), r = juce::jmin (w / 3, w - t);
    downloadPageButton.setBounds (18, buttons.getY(), juce::jmax (0, t - 16), buttons.getHeight());
    ignoreButton.setBounds (t + 18, buttons.getY(), juce::jmax (0, r - 16), buttons.getHeight());
    laterButton.setBounds (t + r + 18, buttons.getY(), juce::jmax (0, w - t - r - 16), buttons.getHeight());

    // Fitting the width needs the row's height first (the text's size follows it).
    dontCheckToggle.setSize (toggleRow.getWidth(), toggleRow.getHeight());
    dontCheckToggle.changeWidthToFitText();
    dontCheckToggle.setBounds (toggleRow.withSizeKeepingCentre (juce::jmin (dontCheckToggle.getWidth(), toggleRow.getWidth()),
                                                                toggleRow.getHeight()));
}

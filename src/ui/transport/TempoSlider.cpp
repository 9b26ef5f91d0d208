/*
 * A speed slider with two step sizes and a value box that floats over its thumb. Painting supplies
 * the thumb's rectangle, which then places the box and tells mouseDown whether the press hit the
 * thumb. snapValue uses that answer and the press position to choose between fine and coarse
 * steps.
 */
#include "ui/transport/TempoSlider.h"

#include "ui/settings/AppLookAndFeel.h"

TempoSlider::TempoSlider (const juce::Value& speed)
    : SliderOscSender ("speed"),
      binding (*this, speed, 1.0)
{
    setRange (0.1, 2.0, 0.01);
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
    setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    // The binding first showed the speed before the range was set, so it is shown again within the
    // final range and interval.
    binding.show();
    valueBox = getNumChildComponents() > 0 ? getChildComponent (0) : nullptr;
    // Hidden at once: the animator does not fade a component that is not on screen yet.
    if (valueBox != nullptr)
        valueBox->setAlpha (0.0f);
}

TempoSlider::~TempoSlider() = default;

double TempoSlider::snapToScale (double value, double minimum)
{
    // Adding 0.5 before the cast rounds to the nearest step: 0.87 with minimum 0.1 gives 8.2, so n
    // is 8 and the result 0.9.
    const auto n = (int) ((value - minimum) * 10.0 + 0.5);
    return minimum + n * 0.1;
}

void TempoSlider::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    if (valueBox != nullptr)
        juce::Desktop::getInstance().getAnimator().fadeIn (valueBox, 200);
}

void TempoSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    // Moving onto the box also leaves the slider, so the box stays while the mouse is over it.
    if (valueBox != nullptr && ! valueBox->isMouseOverOrDragging (true))
        juce::Desktop::getInstance().getAnimator().fadeOut (valueBox, 200);
}

void TempoSlider::mouseDown (const juce::MouseEvent& e)
{
    // Recorded before the base handler, which can already move the value and so call snapValue for
    // this press.
    pressPosition = e.getPosition();
    const auto p = pressPosition.toFloat();
    thumbGrabbed = p.x >= thumbArea.getX() && p.y >= thumbArea.getY() && p.x < thumbArea.getRight()
                   && p.y < thumbArea.getBottom();
    juce::Slider::mouseDown (e);
}

void TempoSlider::mouseUp (const juce::MouseEvent& e)
{
    thumbGrabbed = false;
    juce::Slider::mouseUp (e);
}

void TempoSlider::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    // The base class has built a new text box, so the old pointer must not be kept.
    valueBox = getNumChildComponents() > 0 ? getChildComponent (0) : nullptr;
    if (valueBox != nullptr && ! isMouseOver (true))
        valueBox->setAlpha (0.0f);
}

void TempoSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    if (auto* lf = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel()))
    {
        const auto drawn = lf->getTempoThumbBounds();
        if (drawn != thumbArea)
        {
            thumbArea = drawn;
            placeValueBox();
        }
    }
}

void TempoSlider::placeValueBox()
{
    if (valueBox == nullptr)
        return;
    // Centres the box over the thumb: a thumb at x 100, 20 wide, puts a 30 pixel box at 95.
    valueBox->setTopLeftPosition ((int) (thumbArea.getX() + thumbArea.getWidth() / 2 - (float) valueBox->getWidth() / 2),
                                  (int) (thumbArea.getY() - (float) valueBox->getHeight()));
}

double TempoSlider::snapValue (double attemptedValue, juce::Slider::DragMode dragMode)
{
    if (dragMode != absoluteDrag || thumbGrabbed)
        return attemptedValue;
    auto* lf = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel());
    // The press position decides for the whole drag, so straying off the scale does not change the
    // step size.
    if (lf == nullptr || (float) pressPosition.y < lf->getTempoScaleY() + 2.0f)
        return attemptedValue;
    return snapToScale (attemptedValue, getMinimum());
}

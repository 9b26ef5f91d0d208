#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** Holds a std::shared_ptr inside a juce::var, so that a value tree can carry a live object
    (never written to a file). */
template <typename T>
class ReferenceCountingAdapter : public juce::ReferenceCountedObject
{
public:
    explicit ReferenceCountingAdapter (std::shared_ptr<T> p) : pointer (std::move (p)) {}

    /** A var holding a new adapter with the pointer. */
    static juce::var toVar (std::shared_ptr<T> p) { return juce::var (new ReferenceCountingAdapter (std::move (p))); }

    /** The pointer a var holds; empty when it holds no adapter of this type. */
    static std::shared_ptr<T> fromVar (const juce::var& v)
    {
        if (auto* adapter = dynamic_cast<ReferenceCountingAdapter*> (v.getObject()))
            return adapter->pointer;
        return {};
    }

    std::shared_ptr<T> pointer;
};

/** Lets juce::CachedValue<std::shared_ptr<T>> bind to tree properties through the adapter. */
template <typename T>
struct juce::VariantConverter<std::shared_ptr<T>>
{
    static std::shared_ptr<T> fromVar (const juce::var& v) { return ReferenceCountingAdapter<T>::fromVar (v); }
    static juce::var toVar (const std::shared_ptr<T>& p) { return ReferenceCountingAdapter<T>::toVar (p); }
};

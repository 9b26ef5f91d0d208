#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>

/** Keeps an array of objects in step with the suitable children of a parent tree, in the parent's
    order. Subclasses say which children are suitable and how objects are made and deleted; the list
    owns nothing itself. Message thread only (no locking). */
template <typename ObjectType>
class ValueTreeObjectList : public juce::ValueTree::Listener
{
public:
    explicit ValueTreeObjectList (const juce::ValueTree& parentTree) : parent (parentTree) { parent.addListener (this); }

    ~ValueTreeObjectList() override { jassert (objects.isEmpty()); } // subclasses call freeObjects()

    virtual bool isSuitableType (const juce::ValueTree&) const = 0;
    virtual ObjectType* createNewObject (const juce::ValueTree&) = 0;
    virtual void deleteObject (ObjectType*) = 0;
    virtual void newObjectAdded (ObjectType*) = 0;
    virtual void objectRemoved (ObjectType*) = 0;
    virtual void objectOrderChanged() = 0;

    /** Makes an object for every suitable child, in order. */
    void rebuildObjects()
    {
        jassert (objects.isEmpty());
        for (const auto& child : parent)
            if (isSuitableType (child))
                if (auto* o = createNewObject (child))
                    objects.add (o);
    }

    /** Stops listening, then deletes the objects from the last to the first. */
    void freeObjects()
    {
        parent.removeListener (this);
        while (! objects.isEmpty())
            deleteObject (objects.removeAndReturn (objects.size() - 1));
    }

    /** Listens to another parent (after freeObjects()); call rebuildObjects() next. */
    void retarget (const juce::ValueTree& newParent)
    {
        jassert (objects.isEmpty());
        parent.removeListener (this);
        parent = newParent;
        parent.addListener (this);
    }

    int indexOf (const juce::ValueTree& v) const noexcept
    {
        for (int i = 0; i < objects.size(); ++i)
            if (objects.getUnchecked (i)->getState() == v)
                return i;
        return -1;
    }

    const juce::ValueTree& getParentTree() const noexcept { return parent; }

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& tree) override
    {
        if (! isChildTree (tree))
            return;
        // A child added at the end (as every import adds its lines) is found without a search of
        // the parent: a search per child makes a million-line import take minutes.
        const bool atEnd = parent.getChild (parent.getNumChildren() - 1) == tree;
        jassert (atEnd || parent.indexOf (tree) >= 0);
        if (auto* o = createNewObject (tree))
        {
            if (atEnd)
                objects.add (o);
            else
                objects.addSorted (*this, o);
            newObjectAdded (o);
        }
    }

    void valueTreeChildRemoved (juce::ValueTree& exParent, juce::ValueTree& tree, int) override
    {
        if (parent != exParent || ! isSuitableType (tree))
            return;
        const int oldIndex = indexOf (tree);
        if (oldIndex < 0)
            return;
        auto* o = objects.removeAndReturn (oldIndex);
        objectRemoved (o);
        deleteObject (o);
    }

    void valueTreeChildOrderChanged (juce::ValueTree& tree, int, int) override
    {
        if (tree != parent)
            return;
        sortArray();
        objectOrderChanged();
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    /** The comparator of addSorted and sort: the objects' indices in the parent. */
    int compareElements (ObjectType* first, ObjectType* second) const
    {
        const int i1 = parent.indexOf (first->getState());
        const int i2 = parent.indexOf (second->getState());
        return i1 - i2;
    }

    juce::Array<ObjectType*> objects;

protected:
    juce::ValueTree parent;

    void sortArray() { objects.sort (*this); }

    bool isChildTree (juce::ValueTree& v) const { return isSuitableType (v) && v.getParent() == parent; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeObjectList)
};

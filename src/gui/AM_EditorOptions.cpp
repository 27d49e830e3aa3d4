/*
 * Combines the stored undo option with the selection's state at each call.
 */
#include "gui/AM_EditorOptions.h"

#include "gui/AM_SelectionSet.h"

bool AM_EditorOptions::getConstructionHistory() const {
    return myConstructionHistory && !mySelection.hasMultipleSelection();
}

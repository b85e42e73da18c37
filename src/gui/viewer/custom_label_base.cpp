/*
 * Keeps a label's box both whole and split into four separate fields.
 */
#include "viewer/custom_label_base.h"

void TCustomLabelBase::set_gLabelRect(const QRect& rect)
{
    FLabelRect = rect;
    FLabelLeft = rect.x();
    FLabelTop = rect.y();
    FLabelWidth = rect.width();
    FLabelHeight = rect.height();
}

#include "SkinResources.h"

#include <QResource>
#include <QtCore/qglobal.h>

// Outside the namespace, as the resource's own initializer is.
static void initSkin()
{
#ifdef VXP_HAS_SKIN
    Q_INIT_RESOURCE(skin);
#endif
}

namespace vx {

void initSkinResources()
{
    initSkin();
}

} // namespace vx

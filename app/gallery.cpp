#include "database/client/DatabaseClient.h"
#include "ui/gallery/RunGallery.h"

// orvane-gallery: the client rendering its windows (ui/gallery/Gallery.h).
int main(int argc, char** argv)
{
    RegisterDatabaseClientFactory();
    return RunGallery(argc, argv);
}

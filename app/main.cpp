#include "database/client/DatabaseClient.h"
#include "ui/shell/OrvaneApp.h"

int main(int argc, char** argv)
{
    // Every synchronisation builds the full database client.
    RegisterDatabaseClientFactory();
    return RunOrvane(argc, argv);
}

// How many threads the pixel filters may use for row-parallel work on large pictures.
#pragma once

namespace sporalyx
{

// 1 keeps every filter on the calling thread. The default is the number of cores, at most 2. Results
// are the same for every count: work is split by rows and each row is computed the same way.
int FilterThreads();
void SetFilterThreads(int Count);

} // namespace sporalyx

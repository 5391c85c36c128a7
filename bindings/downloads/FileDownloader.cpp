#include "FileDownloader.h"

namespace revura
{

void FileDownloader::download (DownloadRequest request)
{
    request.onError ("Downloads are not available");
}

} // namespace revura

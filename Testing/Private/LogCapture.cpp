/*
 * Searches captured log lines and changes category verbosities for as long as a capture lives.
 */
#include "LogCapture.h"

namespace KovoTesting
{
FLogCapture::~FLogCapture()
{
	// Undone newest first: a category taken from Log to Verbose and then to Error was saved as
	// Log, then Verbose, and has to end on Log.
	for (auto It = SavedVerbosities.rbegin(); It != SavedVerbosities.rend(); ++It)
	{
		It->first->SetVerbosity(It->second);
	}
}

bool FLogCapture::HasLine(const FString& Text, ELogVerbosity::Type Verbosity) const
{
	return Device.Contains(Text, Verbosity);
}

int32 FLogCapture::CountLines(const FString& Text, ELogVerbosity::Type Verbosity) const
{
	return Device.Count(Text, Verbosity);
}

bool FLogCapture::SetCategoryVerbosity(const FName& Category, ELogVerbosity::Type Verbosity)
{
	FLogCategoryBase* Found = FLogCategoryBase::Find(Category);
	if (!Found)
	{
		// An unknown category changes nothing and leaves nothing to restore.
		return false;
	}
	SetCategoryVerbosity(*Found, Verbosity);
	return true;
}

void FLogCapture::SetCategoryVerbosity(FLogCategoryBase& Category, ELogVerbosity::Type Verbosity)
{
	SavedVerbosities.emplace_back(&Category, Category.GetVerbosity());
	Category.SetVerbosity(Verbosity);
}

FOutputDeviceCapture& GetTestLog()
{
	static FOutputDeviceCapture* Capture = new FOutputDeviceCapture(); // lives to process exit
	return *Capture;
}
} // namespace KovoTesting

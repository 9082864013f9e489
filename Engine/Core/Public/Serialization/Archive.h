// Byte streams over files (see HAL/FileManager.h).
#pragma once

#include "CoreTypes.h"

class CORE_API FArchive
{
public:
	virtual ~FArchive() = default;

	// Reads (loading) or writes (saving) Length bytes; a failure sets the error flag.
	virtual void Serialize(void* Data, int64 Length) = 0;
	virtual int64 Tell() = 0;
	virtual int64 TotalSize() = 0;
	virtual void Seek(int64 Position) = 0;
	virtual void Flush() {}
	// Closes the stream; true when no error happened over its life.
	virtual bool Close() = 0;

	bool AtEnd() { return Tell() >= TotalSize(); }
	bool IsError() const { return bArIsError; }
	void SetError() { bArIsError = true; }
	bool IsLoading() const { return bArIsLoading; }
	bool IsSaving() const { return bArIsSaving; }

protected:
	bool bArIsError = false;
	bool bArIsLoading = false;
	bool bArIsSaving = false;
};

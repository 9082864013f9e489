// The outcome of one backend request, as every completion reports it.
#pragma once

#include "CoreMinimal.h"
#include "OnlineError.h"
#include "OnlineNotification.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Dom/JsonValue.h"

/**
 * An answer's body read as JSON off the game thread (see FKovoQueryResult::ReadAnswer); services
 * whose answers grow with the player's data derive from it to carry the records read from it.
 */
struct FKovoAnswerRead : public IHttpResponseReadResult
{
	/** Whether the body was read: false leaves the completion to read it as before. */
	bool bParsed = false;
	TSharedPtr<FJsonValue> Content;
	FString ReaderError;

	/**
	 * Worker side, last step of a reader that has read its records out of Content: lets the
	 * parsed tree go here, so the game thread does not pay for freeing a big answer's tree.
	 * Content is left as an empty value of the same kind (an empty object for an object, an
	 * empty array for an array; other values are kept), so ProcessConnectionStatus reads the
	 * answer as the same success and GetContentObject still gives an object; the completion
	 * must then take its records from the read, not from Content. Records should hold no value
	 * of the tree: one kept would keep the whole tree's memory until it is let go.
	 */
	void ReleaseContent();

	/**
	 * The read made of Response when it is of type T; null otherwise. The completion, its one
	 * reader on the game thread, may take the records out of it.
	 */
	template <typename T = FKovoAnswerRead>
	static T* Of(const FHttpResponsePtr& Response)
	{
		if (!Response.IsValid())
		{
			return nullptr;
		}
		return dynamic_cast<T*>(Response->GetReadResult().Get());
	}
};

struct FKovoQueryResult : public FOnlineError
{
	/** Carried along with the result; nothing in the plug-in fills it. */
	FOnlineNotification Notification;

	explicit FKovoQueryResult(bool bInSucceeded = false);
	explicit FKovoQueryResult(const FOnlineError& InError);
	FKovoQueryResult(const FKovoQueryResult& Other) = default;
	FKovoQueryResult(FKovoQueryResult&& Other) = default;
	FKovoQueryResult& operator=(const FKovoQueryResult& Other) = default;
	FKovoQueryResult& operator=(FKovoQueryResult&& Other) = default;
	~FKovoQueryResult() = default;

	/**
	 * Decides whether an HTTP answer succeeded and reads a backend error body into Error.
	 * Success: 204 (body not read), or 200 to 206 whose body is not declared JSON or parses as JSON.
	 * @return the parsed JSON value, empty when nothing was parsed
	 */
	static TSharedPtr<FJsonValue> Parse(FOnlineError& Error, const FHttpResponsePtr& Response);
	TSharedPtr<FJsonValue> Parse(const FHttpResponsePtr& Response) { return Parse(*this, Response); }

	/**
	 * The response's body read as one JSON value, from its UTF-8 bytes (bytes that are not UTF-8
	 * are read as U+FFFD, as the body's text has them); empty when it is not JSON.
	 * @param OutReaderError why it did not parse, when asked for
	 */
	static TSharedPtr<FJsonValue> ReadContent(const FHttpResponsePtr& Response, FString* OutReaderError = nullptr);

	/** Bodies from this size on are read off the game thread; smaller ones cost less read in place. */
	static constexpr int32 DefaultOffThreadReadMinBytes = 16 * 1024;
	/** The size in force for requests made from now on (tests move it to read every answer one way). */
	static int32 GetOffThreadReadMinBytes();
	static void SetOffThreadReadMinBytes(int32 MinBytes);

	/**
	 * A response reader (IHttpRequest::SetResponseReader) that reads a body declared JSON as
	 * ReadContent would, so that ReadContent then hands that value over.
	 */
	static FHttpResponseReadResultPtr ReadAnswer(const IHttpResponse& Response);
	/** ReadAnswer's step into a read of the caller's type; false when the body is not read. */
	static bool ReadAnswerInto(FKovoAnswerRead& Read, const IHttpResponse& Response);
	/** How many answers were read into records off the game thread so far (for tests). */
	static int32 GetNumAnswersReadIntoRecords();
	static void NoteAnswerReadIntoRecords();

	/** For receivers outside the plug-in that get the result by const reference. */
	bool HasBeenHandled() const { return bHandled; }
	void SetAsHandled() const { bHandled = true; }

private:
	mutable bool bHandled = false;
};

namespace KovoAnswerRead
{
	/**
	 * Worker side: Response's answer read as JSON into a ReadType, and for a success its records
	 * by Read(Content, OutRecords); null when the body is not read (the completion reads it).
	 */
	template <typename ReadType, typename ReadFunction>
	FHttpResponseReadResultPtr ReadRecords(const IHttpResponse& Response, ReadFunction&& Read)
	{
		TSharedPtr<ReadType, ESPMode::ThreadSafe> Result = MakeShared<ReadType, ESPMode::ThreadSafe>();
		if (!FKovoQueryResult::ReadAnswerInto(*Result, Response))
		{
			return nullptr;
		}
		// Completions read records of a success only.
		if (EHttpResponseCodes::IsOk(Response.GetResponseCode()) && Result->Content.IsValid())
		{
			Read(Result->Content, Result->Records);
			Result->bRecordsRead = true;
			FKovoQueryResult::NoteAnswerReadIntoRecords();
			// The completion takes the records: the tree is let go here, not on the game thread.
			Result->ReleaseContent();
		}
		return Result;
	}

	/** The records a ReadType read off the game thread for Response, moved into OutRecords; false when none were. */
	template <typename ReadType, typename RecordsType>
	bool TakeRead(const FHttpResponsePtr& Response, RecordsType& OutRecords)
	{
		if (ReadType* Read = FKovoAnswerRead::Of<ReadType>(Response); Read && Read->bRecordsRead)
		{
			OutRecords = MoveTemp(Read->Records);
			return true;
		}
		return false;
	}
}

/**
 * An answer read off the game thread into records along with its JSON. ReadRecords is a pure
 * step (the parsed value in, records out; it touches no service), run on a worker for a big
 * answer and in the completion for a small one, so the completion applies the same records
 * either way. Records hold no value of the tree (it is let go on the worker), and a completion
 * that has its records from Take reads nothing more from Content than its kind.
 */
template <typename RecordsType, void (*ReadRecords)(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, RecordsType& OutRecords)>
struct TKovoRecordsRead : public FKovoAnswerRead
{
	/** Whether Records were read (a 2xx answer that parsed); Content is then let go (ReleaseContent). */
	bool bRecordsRead = false;
	RecordsType Records;

	/** Lets Request's answer, from the size in force, be read into records off the game thread. */
	static void ReadOffGameThread(IHttpRequest& Request)
	{
		Request.SetResponseReader(&Reader, FKovoQueryResult::GetOffThreadReadMinBytes());
	}

	static FHttpResponseReadResultPtr Reader(const IHttpResponse& Response)
	{
		return KovoAnswerRead::ReadRecords<TKovoRecordsRead>(Response,
			[&Response](const TSharedPtr<FJsonValue>& Content, RecordsType& OutRecords) { ReadRecords(Content, Response, OutRecords); });
	}

	/**
	 * The records of Response's answer: those read off the game thread, or read now from Content
	 * (the answer's parsed value). The completion takes them once.
	 */
	static RecordsType Take(const FHttpResponsePtr& Response, const TSharedPtr<FJsonValue>& Content)
	{
		RecordsType Records;
		if (!KovoAnswerRead::TakeRead<TKovoRecordsRead>(Response, Records) && Response.IsValid())
		{
			ReadRecords(Content, *Response, Records);
		}
		return Records;
	}
};

/**
 * TKovoRecordsRead for a reading that needs more than the answer: a ContextType (an
 * IHttpResponseReadContext) of plain values its caller copied on the game thread when it made the
 * request, given to the reader with the request and to Take by the completion. ReadRecords reads
 * only the answer and the context, so it is as pure as the other.
 */
template <typename RecordsType, typename ContextType,
	void (*ReadRecords)(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& Response, const ContextType& Context, RecordsType& OutRecords)>
struct TKovoRecordsReadWith : public FKovoAnswerRead
{
	bool bRecordsRead = false;
	RecordsType Records;

	/** Lets Request's answer, from MinBytes on, be read into records off the game thread with Context. */
	static void ReadOffGameThread(IHttpRequest& Request, const TSharedRef<const ContextType, ESPMode::ThreadSafe>& Context,
		int32 MinBytes = FKovoQueryResult::GetOffThreadReadMinBytes())
	{
		Request.SetResponseReader(&Reader, MinBytes, Context);
	}

	static FHttpResponseReadResultPtr Reader(const IHttpResponse& Response)
	{
		const FHttpResponseReadContextPtr Given = Response.GetReadContext();
		const ContextType* Context = dynamic_cast<const ContextType*>(Given.Get());
		if (Context == nullptr)
		{
			// Nothing to read with: the completion reads the answer.
			return nullptr;
		}
		return KovoAnswerRead::ReadRecords<TKovoRecordsReadWith>(Response,
			[&Response, Context](const TSharedPtr<FJsonValue>& Content, RecordsType& OutRecords) { ReadRecords(Content, Response, *Context, OutRecords); });
	}

	/** As TKovoRecordsRead::Take; an answer read in place is read with Context, the one the request was given. */
	static RecordsType Take(const FHttpResponsePtr& Response, const TSharedPtr<FJsonValue>& Content, const ContextType& Context)
	{
		RecordsType Records;
		if (!KovoAnswerRead::TakeRead<TKovoRecordsReadWith>(Response, Records) && Response.IsValid())
		{
			ReadRecords(Content, *Response, Context, Records);
		}
		return Records;
	}
};

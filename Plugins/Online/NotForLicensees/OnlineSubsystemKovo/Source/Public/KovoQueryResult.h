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
		TSharedPtr<TKovoRecordsRead, ESPMode::ThreadSafe> Read = MakeShared<TKovoRecordsRead, ESPMode::ThreadSafe>();
		if (!FKovoQueryResult::ReadAnswerInto(*Read, Response))
		{
			return nullptr;
		}
		// Completions read records of a success only.
		if (EHttpResponseCodes::IsOk(Response.GetResponseCode()) && Read->Content.IsValid())
		{
			ReadRecords(Read->Content, Response, Read->Records);
			Read->bRecordsRead = true;
			FKovoQueryResult::NoteAnswerReadIntoRecords();
			// The completion takes the records: the tree is let go here, not on the game thread.
			Read->ReleaseContent();
		}
		return Read;
	}

	/**
	 * The records of Response's answer: those read off the game thread, or read now from Content
	 * (the answer's parsed value). The completion takes them once.
	 */
	static RecordsType Take(const FHttpResponsePtr& Response, const TSharedPtr<FJsonValue>& Content)
	{
		if (TKovoRecordsRead* Read = FKovoAnswerRead::Of<TKovoRecordsRead>(Response); Read && Read->bRecordsRead)
		{
			return MoveTemp(Read->Records);
		}
		RecordsType Records;
		if (Response.IsValid())
		{
			ReadRecords(Content, *Response, Records);
		}
		return Records;
	}
};

#include "KovoQueryResult.h"

#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Dom/JsonObject.h"
#include "Strings/StringConv.h"

#include <atomic>

#define LOCTEXT_NAMESPACE "KovoQueryResult"

FKovoQueryResult::FKovoQueryResult(bool bInSucceeded)
	: FOnlineError(bInSucceeded)
{
}

FKovoQueryResult::FKovoQueryResult(const FOnlineError& InError)
	: FOnlineError(InError)
{
}

namespace
{
	bool IsSuccessCode(int32 Code)
	{
		return Code >= 200 && Code <= 206;
	}

	int32 TruncateToInt32(double Number)
	{
		// Through single precision first, as the backend's numeric codes always were.
		const float Single = static_cast<float>(Number);
		if (!(Single > -2147483648.0f))
		{
			return MIN_int32;
		}
		if (!(Single < 2147483648.0f))
		{
			return MAX_int32;
		}
		return static_cast<int32>(Single);
	}
}

namespace
{
	TSharedPtr<FJsonValue> ReadBody(const IHttpResponse& Response, FString* OutReaderError)
	{
		TSharedPtr<FJsonValue> JsonValue;
		const TArray<uint8>& Bytes = Response.GetContent();
		TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::CreateFromUtf8(Bytes);
		if (FJsonSerializer::Deserialize(Reader, JsonValue) && JsonValue.IsValid())
		{
			return JsonValue;
		}
		// Bytes that are not UTF-8 are read as the body's text has them: U+FFFD in their place.
		const std::string_view View(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), static_cast<SIZE_T>(Bytes.Num()));
		if (StringConv::FindInvalidUtf8(View) != View.size())
		{
			Reader = TJsonReaderFactory<>::Create(Response.GetContentAsString());
			if (FJsonSerializer::Deserialize(Reader, JsonValue) && JsonValue.IsValid())
			{
				return JsonValue;
			}
		}
		JsonValue.Reset();
		if (OutReaderError)
		{
			*OutReaderError = Reader->GetErrorMessage();
		}
		return JsonValue;
	}
}

namespace
{
	std::atomic<int32> OffThreadReadMinBytes{FKovoQueryResult::DefaultOffThreadReadMinBytes};
	std::atomic<int32> AnswersReadIntoRecords{0};
}

int32 FKovoQueryResult::GetNumAnswersReadIntoRecords()
{
	return AnswersReadIntoRecords.load(std::memory_order_acquire);
}

void FKovoQueryResult::NoteAnswerReadIntoRecords()
{
	AnswersReadIntoRecords.fetch_add(1, std::memory_order_acq_rel);
}

int32 FKovoQueryResult::GetOffThreadReadMinBytes()
{
	return OffThreadReadMinBytes.load(std::memory_order_relaxed);
}

void FKovoQueryResult::SetOffThreadReadMinBytes(int32 MinBytes)
{
	OffThreadReadMinBytes.store(MinBytes, std::memory_order_relaxed);
}

TSharedPtr<FJsonValue> FKovoQueryResult::ReadContent(const FHttpResponsePtr& Response, FString* OutReaderError)
{
	if (!Response.IsValid())
	{
		return TSharedPtr<FJsonValue>();
	}
	if (const FKovoAnswerRead* Read = FKovoAnswerRead::Of(Response); Read && Read->bParsed)
	{
		if (OutReaderError)
		{
			*OutReaderError = Read->ReaderError;
		}
		return Read->Content;
	}
	return ReadBody(*Response, OutReaderError);
}

bool FKovoQueryResult::ReadAnswerInto(FKovoAnswerRead& Read, const IHttpResponse& Response)
{
	// Only what the completion is sure to read as JSON: a file's bytes are left alone.
	if (!Response.GetContentType().StartsWith(TEXT("application/json"), ESearchCase::IgnoreCase))
	{
		return false;
	}
	Read.Content = ReadBody(Response, &Read.ReaderError);
	Read.bParsed = true;
	return true;
}

void FKovoAnswerRead::ReleaseContent()
{
	if (!Content.IsValid())
	{
		return;
	}
	if (Content->Type == EJson::Object)
	{
		Content = MakeShared<FJsonValueObject>(MakeShared<FJsonObject>());
	}
	else if (Content->Type == EJson::Array)
	{
		Content = MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>());
	}
}

FHttpResponseReadResultPtr FKovoQueryResult::ReadAnswer(const IHttpResponse& Response)
{
	TSharedPtr<FKovoAnswerRead, ESPMode::ThreadSafe> Read = MakeShared<FKovoAnswerRead, ESPMode::ThreadSafe>();
	return ReadAnswerInto(*Read, Response) ? Read : FHttpResponseReadResultPtr();
}

TSharedPtr<FJsonValue> FKovoQueryResult::Parse(FOnlineError& Error, const FHttpResponsePtr& Response)
{
	TSharedPtr<FJsonValue> JsonValue;
	Error.bSucceeded = false;

	if (!Response.IsValid())
	{
		Error.HttpResult = 0;
		Error.ErrorCode = TEXT("ConnectionFailure");
		Error.ErrorRaw = Error.ErrorCode;
		Error.ErrorMessage = LOCTEXT("ConnectionFailure", "Connection to the server failed.");
		return JsonValue;
	}

	Error.HttpResult = Response->GetResponseCode();

	if (Error.HttpResult >= 300 && Error.HttpResult < 400)
	{
		// Redirects are not followed (credentials must not go to wherever they point): say where.
		const FString Location = Response->GetHeader(TEXT("Location"));
		Error.ErrorCode = TEXT("Redirected");
		Error.ErrorRaw = Response->GetContentAsString();
		Error.ErrorMessage = FText::FromString(FString::Printf(TEXT("The backend redirected the request (status %d) to %s"), Error.HttpResult,
			Location.IsEmpty() ? TEXT("no location") : *Location));
		return JsonValue;
	}

	if (Error.HttpResult == 204)
	{
		Error.bSucceeded = true;
		Error.ErrorCode.Empty();
		Error.ErrorMessage = FText::GetEmpty();
		return JsonValue;
	}

	if (Response->GetContentType().StartsWith(TEXT("application/json"), ESearchCase::IgnoreCase))
	{
		FString ReaderError;
		JsonValue = ReadContent(Response, &ReaderError);
		if (!JsonValue.IsValid())
		{
			Error.ErrorRaw = Response->GetContentAsString();
			Error.ErrorCode = TEXT("InvalidJson");
			Error.ErrorMessage = FText::Format(LOCTEXT("InvalidJson", "Unable to parse server response. Bad JSON. Error {0}"),
				FText::FromString(ReaderError));
			return JsonValue;
		}

		if (IsSuccessCode(Error.HttpResult))
		{
			// The completion reads the value: the body's text is not needed.
			Error.bSucceeded = true;
			Error.ErrorCode.Empty();
			Error.ErrorRaw.Empty();
			Error.ErrorMessage = FText::GetEmpty();
			return JsonValue;
		}

		Error.ErrorRaw = Response->GetContentAsString();

		if (JsonValue->Type == EJson::Object)
		{
			const TSharedPtr<FJsonObject> ErrorObject = JsonValue->AsObject();

			FString BackendErrorCode;
			if (ErrorObject->TryGetStringField(TEXT("errorCode"), BackendErrorCode))
			{
				for (TCHAR& Char : BackendErrorCode)
				{
					Char = Char == 0 ? TCHAR(0xFFFD) : Char;
				}
				Error.ErrorCode = BackendErrorCode;
			}
			else
			{
				Error.ErrorCode = TEXT("JsonErrorUnknownCode");
			}

			double NumericCode = 0.0;
			if (ErrorObject->TryGetNumberField(TEXT("numericErrorCode"), NumericCode))
			{
				Error.NumericErrorCode = TruncateToInt32(NumericCode);
			}

			FString BackendMessage;
			if (ErrorObject->TryGetStringField(TEXT("errorMessage"), BackendMessage))
			{
				// Texts are passed on as C strings: a NUL would cut everything after it.
				for (TCHAR& Char : BackendMessage)
				{
					Char = Char == 0 ? TCHAR(0xFFFD) : Char;
				}
				if (FInternationalization::Get().GetCurrentCulture()->GetTwoLetterISOLanguageName().Equals(TEXT("en"), ESearchCase::IgnoreCase))
				{
					Error.ErrorMessage = FText::FromString(MoveTemp(BackendMessage));
				}
				else
				{
					Error.ErrorMessage = FText::Format(LOCTEXT("GenericError", "An error occurred while communicating with the game servers ({0})."),
						FText::FromString(Error.ErrorCode));
					LOG_LINE(LogOnline, Display, TEXT("Non-Localized Error - %s"), BackendMessage);
				}
			}
			else
			{
				Error.ErrorMessage = FText::Format(LOCTEXT("JsonError", "Server error of type {0}"), FText::FromString(Error.ErrorCode));
			}
			return JsonValue;
		}

		Error.ErrorCode = TEXT("NonObjectJson");
		Error.ErrorMessage = LOCTEXT("NonObjectJson", "Unable to parse server response. Not a JSON object.");
		return JsonValue;
	}

	if (IsSuccessCode(Error.HttpResult))
	{
		Error.bSucceeded = true;
		Error.ErrorCode.Empty();
		Error.ErrorMessage = FText::GetEmpty();
		return JsonValue;
	}

	Error.ErrorCode = TEXT("NonJsonErrorResponse");
	Error.ErrorRaw = Response->GetContentAsString();
	Error.ErrorMessage = FText::Format(LOCTEXT("HttpResponse", "HTTP {0} response from {1}"),
		FText::AsNumber(Error.HttpResult), FText::FromString(Response->GetURL()));
	return JsonValue;
}

#undef LOCTEXT_NAMESPACE

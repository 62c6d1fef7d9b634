// The server role of a connection: reading the requests a client sends and answering them,
// a command's result either at once or held back (`SkipSendResult`) until `SendSaveResult`.
#include "intercom/ic_connection.h"

#include <string>
#include <utility>

#include "base/clock.h"
#include "intercom/message_headers.h"
#include "intercom/payload_codec.h"
#include "intercom/wire_format.h"
#include "transport/ic_errors.h"

namespace zor {

TReceivedRequest TIcConnection::ReceiveRequest(int32_t timeoutSeconds,
                                               const TRequestLimits& limits) {
  if (!HandlerPtr) throw Exception(std::string(kNotConnectedText));
  if (!HandlerPtr->WaitReadable(timeoutSeconds)) HandlerPtr->TimeoutError(false);
  return ReadRequest(limits);
}

TReceivedRequest TIcConnection::ReadRequest(const TRequestLimits& limits) {
  if (!HandlerPtr) throw Exception(std::string(kNotConnectedText));
  THeaderBytes bytes;
  ReadHeader(bytes);
  TReceivedRequest request;
  request.Header = RequestHeader::Decode(bytes);
  if (request.Header.Magic != kRequestMagic) {
    if (++BadHeaderCount > kForgivenBadHeaders)
      Disconnect();
    else
      HandlerPtr->Purge();
    throw EInvalidCommand(std::string(kCommandFlagInvalidText), HandlerPtr.get(),
                          kErrInvalidArgument);
  }
  ResetHeldResult();
  ++ReceivedCount;
  request.Args = ReadPayload(request.Header.PayloadSize, request.Header.Compressed != 0, limits);
  return request;
}

void TIcConnection::ResetHeldResult() {
  HeldCode = kErrNoResultYet;
  HeldPayload = {};
  ResultSent = false;
}

void TIcConnection::WriteReply(ReplyHeader header, TEncodedPayload& payload) {
  header.PayloadSize = payload.Data ? static_cast<uint32_t>(payload.Data->Size()) : 0;
  header.Compressed = payload.Compressed ? 1 : 0;
  BeginSend();
  WriteMessage(header.Encode(), &payload);
  EndSend();
}

void TIcConnection::SendReply(uint32_t kind, uint32_t code, const TVariantArray& data) {
  if (!Connected()) throw Exception(std::string(kNotConnectedText));
  TEncodedPayload payload;
  if (!data.empty()) payload = EncodePayload(data, UseCompression(), WriteOptions());
  ReplyHeader header;
  header.ResultCode = code;
  header.Kind = kind;
  WriteReply(header, payload);
  LastActivity = GetClock().UtcNow();
  if (LinkedConnection) LinkedConnection->LastActivity = LastActivity;
}

void TIcConnection::DeliverResult(uint32_t code, const TVariantArray* data) {
  if (SkipSendResult) {
    if (HeldCode != kErrNoResultYet) throw Exception("Duplicat result!");
    HeldCode = code;
    HeldPayload = data && !data->empty() ? EncodePayload(*data, UseCompression(), WriteOptions())
                                         : TEncodedPayload{};
    return;
  }
  SendReply(kReplyFinal, code, data ? *data : TVariantArray{});
  ResultSent = true;
}

void TIcConnection::SendEmptyResult() {
  DeliverResult(0, nullptr);
}

void TIcConnection::SendResultData(const TVariantArray& data) {
  DeliverResult(0, &data);
}

void TIcConnection::SendErrorResult(uint32_t code, std::string_view message) {
  if (code == kErrNoResultYet) throw Exception("Invalid ErrorCode");
  // A wide string carries every character whatever the code pages of the two ends.
  const TVariantArray data = {TVariant::Wide(std::string(message))};
  DeliverResult(code, &data);
}

void TIcConnection::EnsureResultSent() {
  if (!ResultSent && HeldCode == kErrNoResultYet) SendErrorResult(kErrNoResult, kNoResultText);
}

void TIcConnection::SendSaveResult() {
  if (SkipSendResult) throw Exception("Connection is SkipSendResult. Can't SendSaveResult.");
  if (HeldCode == kErrNoResultYet) return;
  if (!Connected()) throw Exception(std::string(kNotConnectedText));
  ReplyHeader header;
  header.ResultCode = HeldCode;
  WriteReply(header, HeldPayload);
  ResetHeldResult();
  ResultSent = true;
}

void TIcConnection::SendKeepAlive() {
  if (!Connected()) throw Exception(std::string(kNotConnectedText));
  WriteMessage(ReplyHeader::KeepAlive().Encode(), nullptr);
}

void TIcConnection::SendMessage(const TVariantArray& data) {
  SendReply(kReplyMessage, 0, data);
}

}  // namespace zor

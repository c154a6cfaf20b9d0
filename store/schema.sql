-- The message store. A message is identified by (Message_ID, Message_Date)
-- in both tables; the pair is the primary key, so storing a pair twice fails.

CREATE TABLE Message_IdxTbl (
  Message_ID       VARCHAR(256) NOT NULL,
  Message_Date     TIMESTAMP NOT NULL,
  Account_Key      VARCHAR(256),
  Sender_Name      VARCHAR(64),
  Sender_Address   VARCHAR(256),
  Recieve_Name     VARCHAR(64),
  Recieve_Address  VARCHAR(256),
  Message_Subject  VARCHAR(256),
  Message_dtype    VARCHAR(1),  -- varying: a CHAR reads back padded to the UTF8 width
  Message_ftype    VARCHAR(1),
  MailBody         BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_Message_IdxTbl PRIMARY KEY (Message_ID, Message_Date)
);

CREATE TABLE Message_DatTBL (
  Message_ID       VARCHAR(256) NOT NULL,
  Message_Date     TIMESTAMP NOT NULL,
  Message_FileName VARCHAR(256),
  Message_FileExt  VARCHAR(16),
  MailDat          BLOB SUB_TYPE BINARY,
  CONSTRAINT PK_Message_DatTBL PRIMARY KEY (Message_ID, Message_Date)
);

-- Newest first is the list's order; date ranges are the search's first condition.
CREATE DESCENDING INDEX IX_Message_Date_Desc ON Message_IdxTbl (Message_Date);
CREATE ASCENDING INDEX IX_Message_Date_Asc ON Message_IdxTbl (Message_Date);
-- The list's whole order (one date's messages by identifier, descending as
-- the date): a scan's first screen is read along it, never sorted after the
-- whole store is read.
CREATE DESCENDING INDEX IX_Message_Date_Id_Desc ON Message_IdxTbl (Message_Date, Message_ID);

CREATE VIEW MAIL_VIEW (MESSAGE_ID, MESSAGE_DATE, ACCOUNT_KEY, SENDER_NAME, SENDER_ADDRESS,
                       RECIEVE_NAME, RECIEVE_ADDRESS, MESSAGE_SUBJECT, MESSAGE_FILENAME, MAILBODY) AS
  SELECT i.Message_ID, i.Message_Date, i.Account_Key, i.Sender_Name, i.Sender_Address,
         i.Recieve_Name, i.Recieve_Address, i.Message_Subject, d.Message_FileName, i.MailBody
    FROM Message_IdxTbl i
    JOIN Message_DatTBL d ON d.Message_ID = i.Message_ID AND d.Message_Date = i.Message_Date;

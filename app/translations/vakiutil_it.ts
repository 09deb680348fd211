<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="en">
<context>
    <name>CertPages</name>
    <message>
        <source>QFileDialog::getSaveFileName()</source>
        <translation>Salva il certificato</translation>
    </message>
    <message>
        <source>All Files (*);;Certificate Files (*.cer)</source>
        <translation>Tutti i file (*);;File di certificato (*.cer)</translation>
    </message>
    <message>
        <source>Stato di revoca: non ancora verificato</source>
        <translation>Stato di revoca: non ancora verificato</translation>
    </message>
    <message>
        <source>Stato di revoca: verifica in corso...</source>
        <translation>Stato di revoca: verifica in corso...</translation>
    </message>
    <message>
        <source>Stato di revoca: %1</source>
        <translation>Stato di revoca: %1</translation>
    </message>
</context>
<context>
    <name>RevocationWords</name>
    <message>
        <source>non revocato (%1, aggiornata al %2)</source>
        <translation>non revocato (%1, aggiornata al %2)</translation>
    </message>
    <message>
        <source>REVOCATO il %1</source>
        <translation>REVOCATO il %1</translation>
    </message>
    <message>
        <source>REVOCATO il %1 (%2)</source>
        <translation>REVOCATO il %1 (%2)</translation>
    </message>
    <message>
        <source>non controllato: lo stato di revoca non è stato ottenuto</source>
        <translation>non controllato: lo stato di revoca non è stato ottenuto</translation>
    </message>
    <message>
        <source>non controllato: %1</source>
        <translation>non controllato: %1</translation>
    </message>
    <message>
        <source>non controllato (controllo disattivato)</source>
        <translation>non controllato (controllo disattivato)</translation>
    </message>
</context>
<context>
    <name>SignerOutcome</name>
    <message>
        <source>Il certificato del firmatario è stato revocato dalla sua autorità prima del momento della firma: la firma non è valida.</source>
        <translation>Il certificato del firmatario è stato revocato dalla sua autorità prima del momento della firma: la firma non è valida.</translation>
    </message>
    <message>
        <source>Non è stato possibile sapere se il certificato del firmatario è stato revocato (l'autorità non ha risposto, o il certificato non indica dove chiederlo): la firma non è stata controllata fino in fondo.</source>
        <translation>Non è stato possibile sapere se il certificato del firmatario è stato revocato (l'autorità non ha risposto, o il certificato non indica dove chiederlo): la firma non è stata controllata fino in fondo.</translation>
    </message>
    <message>
        <source>Non verificata: revoca non controllata</source>
        <translation>Non verificata: revoca non controllata</translation>
    </message>
    <message>
        <source>Stato di revoca: %1</source>
        <translation>Stato di revoca: %1</translation>
    </message>
    <message>
        <source>; la firma è successiva alla revoca</source>
        <translation>; la firma è successiva alla revoca</translation>
    </message>
    <message>
        <source>; la firma è anteriore alla revoca e resta valida</source>
        <translation>; la firma è anteriore alla revoca e resta valida</translation>
    </message>
</context>
<context>
    <name>PdfReport</name>
    <message>
        <source>Stato di revoca</source>
        <translation>Stato di revoca</translation>
    </message>
</context>
</TS>

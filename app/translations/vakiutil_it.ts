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
<!-- The window's signing texts are written in Italian: its own words stand. -->
<context>
    <name>KeyChoiceDialog</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>dal %1 al %2</source>
        <translation>dal %1 al %2</translation>
    </message>
    <message>
        <source>Scelta del certificato di firma</source>
        <translation>Scelta del certificato di firma</translation>
    </message>
    <message>
        <source>Il dispositivo di firma contiene più certificati con cui firmare.
Scegliere quello da usare:</source>
        <translation>Il dispositivo di firma contiene più certificati con cui firmare.
Scegliere quello da usare:</translation>
    </message>
    <message>
        <source>Titolare</source>
        <translation>Titolare</translation>
    </message>
    <message>
        <source>Emittente</source>
        <translation>Emittente</translation>
    </message>
    <message>
        <source>Valido dal</source>
        <translation>Valido dal</translation>
    </message>
    <message>
        <source>Valido fino al</source>
        <translation>Valido fino al</translation>
    </message>
    <message>
        <source>Qualificata</source>
        <translation>Qualificata</translation>
    </message>
    <message>
        <source>Dispositivo</source>
        <translation>Dispositivo</translation>
    </message>
    <message>
        <source>Certificati del dispositivo di firma</source>
        <translation>Certificati del dispositivo di firma</translation>
    </message>
    <message>
        <source>qualificata</source>
        <translation>qualificata</translation>
    </message>
    <message>
        <source>%1, emesso da %2, valido %3%4</source>
        <translation>%1, emesso da %2, valido %3%4</translation>
    </message>
    <message>
        <source>, qualificata</source>
        <translation>, qualificata</translation>
    </message>
    <message>
        <source>&amp;Firma</source>
        <translation>&amp;Firma</translation>
    </message>
    <message>
        <source>&amp;Annulla</source>
        <translation>&amp;Annulla</translation>
    </message>
</context>
<context>
    <name>SignedFilesWindow</name>
    <message>
        <source>Firma</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Annulla</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Avanzamento della firma del file</source>
        <translation>Avanzamento della firma del file</translation>
    </message>
    <message>
        <source>Avanzamento di tutti i file da firmare</source>
        <translation>Avanzamento di tutti i file da firmare</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>Totale:</source>
        <translation>Totale:</translation>
    </message>
    <message>
        <source>Firma in corso...</source>
        <translation>Firma in corso...</translation>
    </message>
    <message>
        <source>Firma di %1 (%2 di %3)...</source>
        <translation>Firma di %1 (%2 di %3)...</translation>
    </message>
    <message>
        <source>Firma di %1 con il dispositivo di firma.</source>
        <translation>Firma di %1 con il dispositivo di firma.</translation>
    </message>
    <message>
        <source>Firma di %1 file con il dispositivo di firma.</source>
        <translation>Firma di %1 file con il dispositivo di firma.</translation>
    </message>
    <message>
        <source>Busta .p7m: il documento è contenuto nel file firmato.
Firma separata .p7s: la firma è in un file a parte, accanto al documento.</source>
        <translation>Busta .p7m: il documento è contenuto nel file firmato.
Firma separata .p7s: la firma è in un file a parte, accanto al documento.</translation>
    </message>
    <message>
        <source>Busta .p7m</source>
        <translation>Busta .p7m</translation>
    </message>
    <message>
        <source>Firma separata .p7s</source>
        <translation>Firma separata .p7s</translation>
    </message>
    <message>
        <source>non è un file che si possa leggere</source>
        <translation>non è un file che si possa leggere</translation>
    </message>
    <message>
        <source>Il file %1 esiste già.
Cosa fare della firma di %2?</source>
        <translation>Il file %1 esiste già.
Cosa fare della firma di %2?</translation>
    </message>
    <message>
        <source>Sostituisci</source>
        <translation>Sostituisci</translation>
    </message>
    <message>
        <source>Scegli un altro nome</source>
        <translation>Scegli un altro nome</translation>
    </message>
    <message>
        <source>Salta</source>
        <translation>Salta</translation>
    </message>
    <message>
        <source>nessun altro nome scelto</source>
        <translation>nessun altro nome scelto</translation>
    </message>
    <message>
        <source>il nome scelto è quello del documento stesso</source>
        <translation>il nome scelto è quello del documento stesso</translation>
    </message>
    <message>
        <source>il file %1 esiste già</source>
        <translation>il file %1 esiste già</translation>
    </message>
    <message>
        <source>Lettura del dispositivo di firma...</source>
        <translation>Lettura del dispositivo di firma...</translation>
    </message>
    <message>
        <source>Annullamento in corso...</source>
        <translation>Annullamento in corso...</translation>
    </message>
    <message>
        <source>F&amp;irma</source>
        <translation>F&amp;irma</translation>
    </message>
    <message>
        <source>&amp;Firma...</source>
        <translation>&amp;Firma...</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation>Ctrl+F</translation>
    </message>
    <message>
        <source>&amp;Aggiungi firma</source>
        <translation>&amp;Aggiungi firma</translation>
    </message>
    <message>
        <source>&amp;Controfirma</source>
        <translation>&amp;Controfirma</translation>
    </message>
    <message>
        <source>Tutti i file (*)</source>
        <translation>Tutti i file (*)</translation>
    </message>
    <message>
        <source>File da firmare</source>
        <translation>File da firmare</translation>
    </message>
    <message>
        <source>Nome del file firmato</source>
        <translation>Nome del file firmato</translation>
    </message>
    <message>
        <source>File firmati (*.p7m *.p7s);;Tutti i file (*)</source>
        <translation>File firmati (*.p7m *.p7s);;Tutti i file (*)</translation>
    </message>
</context>
<context>
    <name>SigningFlow</name>
    <message>
        <source>Firma</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Il certificato di %1 non è valido oggi: è valido %2.
Nessun file è stato firmato.</source>
        <translation>Il certificato di %1 non è valido oggi: è valido %2.
Nessun file è stato firmato.</translation>
    </message>
    <message>
        <source>Il dispositivo di firma non contiene alcun certificato.
Nessun file è stato firmato.</source>
        <translation>Il dispositivo di firma non contiene alcun certificato.
Nessun file è stato firmato.</translation>
    </message>
    <message>
        <source>Il dispositivo di firma non contiene un certificato di firma.

Contiene soltanto il certificato di autenticazione di %1: la firma fatta con questo certificato NON è una firma qualificata.

Firmare comunque con il certificato di autenticazione?</source>
        <translation>Il dispositivo di firma non contiene un certificato di firma.

Contiene soltanto il certificato di autenticazione di %1: la firma fatta con questo certificato NON è una firma qualificata.

Firmare comunque con il certificato di autenticazione?</translation>
    </message>
    <message>
        <source>Firma con il certificato di autenticazione</source>
        <translation>Firma con il certificato di autenticazione</translation>
    </message>
    <message>
        <source>Annulla</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>%1 - PIN %2</source>
        <translation>%1 - PIN %2</translation>
    </message>
    <message>
        <source>%1 (tentativi rimasti: %2)</source>
        <translation>%1 (tentativi rimasti: %2)</translation>
    </message>
    <message>
        <source>%1 (ultimo tentativo)</source>
        <translation>%1 (ultimo tentativo)</translation>
    </message>
    <message>
        <source>%1 (pochi tentativi rimasti)</source>
        <translation>%1 (pochi tentativi rimasti)</translation>
    </message>
    <message>
        <source>Impossibile effettuare l&apos;operazione di Login!
%1</source>
        <translation>Impossibile effettuare l&apos;operazione di Login!
%1</translation>
    </message>
    <message>
        <source>

Nessun file è stato firmato.</source>
        <translation>

Nessun file è stato firmato.</translation>
    </message>
    <message>
        <source>- %1: %2</source>
        <translation>- %1: %2</translation>
    </message>
    <message>
        <source>- %1: non firmato</source>
        <translation>- %1: non firmato</translation>
    </message>
    <message>
        <source>- %1: annullato</source>
        <translation>- %1: annullato</translation>
    </message>
    <message>
        <source>File firmati: %1
File saltati: %2
File non firmati: %3</source>
        <translation>File firmati: %1
File saltati: %2
File non firmati: %3</translation>
    </message>
    <message>
        <source>

Firmati:
</source>
        <translation>

Firmati:
</translation>
    </message>
    <message>
        <source>

Saltati:
</source>
        <translation>

Saltati:
</translation>
    </message>
    <message>
        <source>

Non firmati:
</source>
        <translation>

Non firmati:
</translation>
    </message>
</context>
</TS>
